// cli/internal/values: the built-in flag value types and their text forms.
//
//   int64_t n = 0;
//   cli::internal::Int64Value v(&n, cli::Int::kName);
//   v.Set("42");                       // n == 42, v.String() == "42"
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/cli/flags.h"

namespace dral::cli::internal {

// Decimal with an optional sign; "value out of range" beyond [min, max].
errors::Result<int64_t> ParseInt(std::string_view text, int64_t min, int64_t max);
errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);
// "0s", "500ms", "1.5s", "1h2m3s".
std::string FormatDuration(std::chrono::nanoseconds d);

// Each value writes into a variable: the caller's (bound) or its own, and
// has the type name of its kind (flags.h).
template <typename T>
class StoredValue : public Value {
 public:
  StoredValue(T* target, std::string_view type) : target_(target != nullptr ? target : &own_), type_(type) {}
  T& Get() const { return *target_; }
  std::string_view Type() const final { return type_; }

 protected:
  T own_{};
  T* target_;
  std::string_view type_;  // a literal
};

class BoolValue final : public StoredValue<bool> {
 public:
  using StoredValue::StoredValue;
  std::string String() const override { return Get() ? "true" : "false"; }
  errors::Status Set(std::string_view text) override;
};

class StringValue final : public StoredValue<std::string> {
 public:
  using StoredValue::StoredValue;
  std::string String() const override { return Get(); }
  errors::Status Set(std::string_view text) override;
};

// Serves "int" and "int64".
class Int64Value final : public StoredValue<int64_t> {
 public:
  using StoredValue::StoredValue;
  std::string String() const override { return std::to_string(Get()); }
  errors::Status Set(std::string_view text) override;
};

class Int32Value final : public StoredValue<int32_t> {
 public:
  using StoredValue::StoredValue;
  std::string String() const override { return std::to_string(Get()); }
  errors::Status Set(std::string_view text) override;
};

class DurationValue final : public StoredValue<std::chrono::nanoseconds> {
 public:
  using StoredValue::StoredValue;
  std::string String() const override { return FormatDuration(Get()); }
  errors::Status Set(std::string_view text) override;
};

class StringSliceValue final : public StoredValue<std::vector<std::string>> {
 public:
  using StoredValue::StoredValue;
  std::string String() const override;
  errors::Status Set(std::string_view text) override;

 private:
  bool set_once_ = false;  // the first Set replaces the default, later ones append
};

}  // namespace dral::cli::internal
