// controls: outside text made safe to print on a terminal or into a log.
//
// Text that comes from outside the program (arguments, environment, files,
// databases, peers) may hold escape sequences that retitle, clear or
// otherwise drive a terminal. One rule says which characters those are
// (`FindTerminalControl`); `EscapeControls` writes them the way a "%q"
// placeholder does and leaves everything else as it is, so ordinary text
// prints unchanged (json::EscapeTerminalControls writes the same characters
// as JSON escapes):
//
//   std::fputs(errors::EscapeControls("bad \x1b]0;x\a flag\n").c_str(), stderr);
//   // bad \x1b]0;x\a flag   (and the line break)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dral::errors {

// A character that a terminal acts on: a C0 control other than line break
// and tab, DEL, or a C1 control, written in UTF-8 (U+0080 to U+009F, two
// bytes) or as a byte 0x80 to 0x9F standing alone (an 8-bit terminal reads
// such a byte as a C1 control too).
struct TerminalControl {
  size_t at = 0;            // where it starts in the text
  size_t length = 0;        // 1, or 2 for a C1 character in UTF-8
  char32_t code = 0;        // the control's code: the byte, or the code point
  bool stray_byte = false;  // a byte 0x80 to 0x9F that is not valid UTF-8
};

// The first terminal control at or after `from`, which must be where a
// character starts; the bytes of a valid UTF-8 character are never taken
// for controls (the last byte of U+201B is 0x9B). Other invalid UTF-8 is
// no control.
std::optional<TerminalControl> FindTerminalControl(std::string_view text, size_t from = 0);

// `text` with every terminal control replaced by its escape: \a \b \f \r \v,
// \xNN for the other C0 bytes and DEL, \u0080 to \u009f for C1 characters
// written in UTF-8, and \x80 to \x9f for those bytes standing alone.
// Backslashes, other invalid UTF-8 and all printable text are kept as they
// are. A text without such characters is returned as it came, without a
// copy.
std::string EscapeControls(std::string text);

}  // namespace dral::errors
