// hex: ASCII digits and hexadecimal text, the same in every locale: for
// escapes (\x1b, \u0085), protocol fields (a status code, a hash name) and
// the digits of time texts, never for the user's own numbers.
//
//   std::string out = "\\x";
//   base::AppendHex(out, 0x1b, 2);   // "\\x1b"
//   base::IsDigit('7');              // true, whatever the locale says
#pragma once

#include <cstdint>
#include <string>

namespace dral::base {

// The lower-case hexadecimal digits, by value.
inline constexpr char kHexDigits[] = "0123456789abcdef";

inline constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline constexpr bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `value` in lower-case hexadecimal, with leading zeros up to `width`
// digits; a value that needs more takes them all, as "%0*x" writes it.
inline void AppendHex(std::string& out, uint32_t value, int width) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHexDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  for (int pad = width - n; pad > 0; --pad) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace dral::base
