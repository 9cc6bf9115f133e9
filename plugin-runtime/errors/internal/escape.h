// The escapes of the %q form, shared by Quote and EscapeControls so that a
// character reads the same wherever the program escapes it.
#pragma once

#include <string>

namespace dral::errors::internal {

// \a \b \f \n \r \t \v by name; \xNN below 0x20 and for DEL; \uNNNN up to
// U+FFFF; \UNNNNNNNN above.
void AppendEscapedRune(std::string& out, char32_t rune);
// \xNN: a byte that is not part of valid UTF-8.
void AppendEscapedByte(std::string& out, unsigned char byte);

}  // namespace dral::errors::internal
