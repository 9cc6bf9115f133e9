// errno_text: the text of a failed system call, as messages show it.
//
//   base::SystemErrorText("open", "/etc/x", ENOENT)  // "open /etc/x: No such file or directory"
//   base::ErrnoText(EACCES)                          // "permission denied"
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "plugin-runtime/base/ascii.h"

namespace dral::base {

// "<operation> <path>: <the system's text for err>".
inline std::string SystemErrorText(std::string_view operation, std::string_view path, int err) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(err);
  return text;
}

// The system's text for err, starting lower case as it reads after a colon.
inline std::string ErrnoText(int err) { return LowerFirst(std::strerror(err)); }

}  // namespace dral::base
