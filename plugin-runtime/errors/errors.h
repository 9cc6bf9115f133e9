// errors: the error value of the whole program and the result types built on it.
//
// Errors are values: an operation that can fail returns `Result<T>` (a value or
// an `Error`) or `Status` (nothing or an `Error`). Nothing in the program's own
// logic throws. Both are `[[nodiscard]]`: a dropped result is a warning.
//
//   errors::Status Save() {
//     auto text = Read();                        // errors::Result<std::string>
//     if (!text) return errors::Wrap(text.error(), "failed to save");
//     if (!Fits(*text)) return errors::New("too big", errors::Kind::kTooLarge);
//     ...
//     return {};                                 // success
//   }
//
// Every helper that makes an error (New, Wrap, SystemError) returns an
// `Error`, and an `Error` converts to any failed `Result` or `Status`, so
// `return errors::SystemError(...);` works wherever one of them is returned.
// An error carries a `Kind` besides its message, for callers that act on
// what went wrong (`error.kind() == errors::Kind::kTooLarge`) rather than
// on message texts. A wrapping error reads "message: cause" and keeps the
// cause's kind. A validation that collects several messages joins them with
// "; " (`Join`). `Quote` writes a text the way a "%q" placeholder does.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dral::base {
struct PathFailure;
}  // namespace dral::base

namespace dral::errors {

// What went wrong, as far as a caller may want to act on it. Most errors
// are kOther; the message says the rest.
enum class Kind {
  kOther,
  kInvalid,      // an argument, flag or input that is not acceptable
  kNotFound,     // a file, key or record that does not exist
  kExists,       // something that should not exist yet does
  kPermission,   // the system or a peer refused access
  kTooLarge,     // more than a limit takes (a file, a body a peer refused)
  kTimeout,      // a deadline passed
  kCancelled,    // the work was cancelled before its deadline
  kUnavailable,  // a peer or resource could not be reached or used right now
  kBusy,         // a lock that another holder keeps (at once, or until the wait ended)
};

// An error: a message and its kind. Copyable and cheap to move.
class Error {
 public:
  explicit Error(std::string message, Kind kind = Kind::kOther) : message_(std::move(message)), kind_(kind) {}
  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  Kind kind_;
};

// A value of type T, or the Error that kept it from being made. A
// std::expected<T, Error> that must not be dropped, and that a bare Error
// converts to.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(Base base) : Base(std::move(base)) {}
  Result(Error error) : Base(std::unexpect, std::move(error)) {}
};

// Success, or the Error that kept it.
using Status = Result<void>;

// An error with the given message: `return errors::New("boom");`
inline Error New(std::string message, Kind kind = Kind::kOther) { return Error(std::move(message), kind); }

// "message: cause", of the cause's kind.
inline Error Wrap(const Error& cause, std::string_view message) {
  std::string text(message);
  text += ": ";
  text += cause.message();
  return Error(std::move(text), cause.kind());
}

// The kind of a system call's error number: ENOENT is kNotFound, EACCES and
// EPERM are kPermission, and so on; kOther for the rest.
Kind KindOfErrno(int err);

// The messages joined by "; " in the given order.
std::string Join(const std::vector<std::string>& messages);

// A failed system call on a path: "open /etc/x: No such file or directory",
// of the kind KindOfErrno gives. The path is shown with its control
// characters escaped (EscapeControls).
Error SystemError(std::string_view operation, std::string_view path, int err);

// The same for a failure that base's path layer returned (base/path.h).
Error SystemError(const base::PathFailure& failure);

// The text in double quotes with backslash escapes for quotes, backslashes
// and non-printable characters (\a \b \f \n \r \t \v, \xNN for other control
// bytes and invalid UTF-8, \uNNNN / \UNNNNNNNN for non-printable code points).
// Printable are letters, marks, numbers, punctuation, symbols and the ASCII
// space (base::IsPrint).
std::string Quote(std::string_view text);

}  // namespace dral::errors
