// arg: the "any value" of log key/value pairs and of the formatting calls.
//
// An `Arg` holds a JSON value (anything `json::Value` accepts: text, numbers,
// booleans, null, arrays, objects), an error, or an absent error. Lists of
// them are written in braces at the call site:
//
//   logging::V(4).Error(err, "failed to clean data from table", {"table", name, "rows", 12});
//   logging::V(4).Error(std::nullopt, "no cause here");      // absent error
//
// `Text()` is the plain text form used by %s / %v and by the warning
// messages; `AppendJson` writes the JSON encoding used for pair values.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/json/json.h"

namespace dral::logging {

class Arg {
 public:
  template <typename T>
  requires std::constructible_from<json::Value, T&&> Arg(T&& value)
      : v_(std::in_place_type<json::Value>, std::forward<T>(value)) {}
  Arg(errors::Error error) : v_(std::move(error)) {}
  // An absent error.
  Arg(std::nullopt_t) : v_(Absent{}) {}
  // The error, or an absent error when the optional is empty.
  Arg(const std::optional<errors::Error>& error) : v_(Absent{}) {
    if (error) v_ = *error;
  }

  // The text when the argument is a JSON string, else null.
  const std::string* AsText() const;
  // The error when the argument is one, else null.
  const errors::Error* AsError() const;

  // Plain text form: a string as it is, an error as its message, an absent
  // error as "null", anything else as compact JSON (an infinite or NaN float
  // as +Inf, -Inf or NaN, so this form never fails).
  std::string Text() const;
  void AppendText(std::string& out) const;

  // JSON encoding: an error as its message in a JSON string, an absent error
  // as null. Fails only for a float that is infinite or NaN.
  errors::Status AppendJson(std::string& out) const;

 private:
  struct Absent {
    bool operator==(const Absent&) const = default;
  };
  std::variant<json::Value, errors::Error, Absent> v_;
};

// A list of arguments, read as key, value, key, value, ...
using Pairs = std::vector<Arg>;

// A view of an error that may be absent; the parameter type of the logging
// calls that take an error. Accepts an `errors::Error`, a
// `std::optional<errors::Error>` or `std::nullopt`. Only valid during the
// call it is passed to.
class MaybeError {
 public:
  MaybeError(const errors::Error& error) : error_(&error) {}
  MaybeError(std::nullopt_t) {}
  MaybeError(const std::optional<errors::Error>& error) : error_(error ? &*error : nullptr) {}

  const errors::Error* get() const { return error_; }

 private:
  const errors::Error* error_ = nullptr;
};

}  // namespace dral::logging
