// controls: outside text made safe to print on a terminal or into a log.
//
// Text that comes from outside the program (arguments, environment, files,
// databases, peers) may hold escape sequences that retitle, clear or
// otherwise drive a terminal. `EscapeControls` writes its control characters
// the way a "%q" placeholder does and leaves everything else as it is, so
// ordinary text prints unchanged:
//
//   std::fputs(errors::EscapeControls("bad \x1b]0;x\a flag\n").c_str(), stderr);
//   // bad \x1b]0;x\a flag   (and the line break)
#pragma once

#include <string>

namespace dral::errors {

// `text` with every C0 control character other than line break and tab,
// and every C1 control character, replaced by its escape: \a \b \f \r \v,
// \xNN for the other C0 bytes, \u0080 to \u009f for C1 characters written
// in UTF-8, and \x80 to \x9f for those bytes standing alone (an 8-bit
// terminal reads them as C1 controls too). Backslashes, DEL, other invalid
// UTF-8 and all printable text are kept as they are. A text without such
// characters is returned as it came, without a copy.
std::string EscapeControls(std::string text);

}  // namespace dral::errors
