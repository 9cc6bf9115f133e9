// errors: the error value of the whole program and the result types built on it.
//
// Errors are values: an operation that can fail returns `Result<T>` (a value or
// an `Error`) or `Status` (nothing or an `Error`). Nothing in the program's own
// logic throws.
//
//   errors::Status Save() {
//     auto text = Read();                        // errors::Result<std::string>
//     if (!text) return errors::Wrap(text.error(), "failed to save");
//     ...
//     return {};                                 // success
//   }
//
// A wrapping error reads "message: cause". A validation that collects several
// messages joins them with "; " (`Join`). `Quote` writes a text the way a
// "%q" placeholder does.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace errors {

// An error: a message, nothing more. Copyable and cheap to move.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  bool operator==(const Error&) const = default;

 private:
  std::string message_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// std::unexpected<Error> with the given message: `return errors::New("boom");`
inline std::unexpected<Error> New(std::string message) {
  return std::unexpected<Error>(std::in_place, std::move(message));
}

// "message: cause".
inline std::unexpected<Error> Wrap(const Error& cause, std::string_view message) {
  std::string text(message);
  text += ": ";
  text += cause.message();
  return std::unexpected<Error>(std::in_place, std::move(text));
}

// The messages joined by "; " in the given order.
std::string Join(const std::vector<std::string>& messages);

// A failed system call on a path: "open /etc/x: No such file or directory".
// The path is shown with its control characters escaped (EscapeControls).
Error SystemError(std::string_view operation, std::string_view path, int err);

// The text in double quotes with backslash escapes for quotes, backslashes
// and non-printable characters (\a \b \f \n \r \t \v, \xNN for other control
// bytes and invalid UTF-8, \uNNNN / \UNNNNNNNN for non-printable code points).
// Printable are letters, marks, numbers, punctuation, symbols and the ASCII
// space (base::IsPrint).
std::string Quote(std::string_view text);

}  // namespace errors
