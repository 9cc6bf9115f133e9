// utf8: decoding one UTF-8 sequence at a time, strictly.
//
//   for (size_t i = 0; i < text.size();) {
//     base::Decoded d = base::DecodeRune(text, i);
//     if (d.length == 0) { /* text[i] is not valid UTF-8 */ ++i; continue; }
//     use(d.rune);
//     i += d.length;
//   }
//
// Overlong forms, surrogates, values above U+10FFFF and truncated sequences
// are invalid: DecodeRune then reports length 0 and the caller decides what a
// stray byte becomes (an escape, U+FFFD, ...).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dral::base {

struct Decoded {
  char32_t rune = 0;
  size_t length = 0;  // 0: the byte at the position starts no valid sequence
};

inline Decoded DecodeRune(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  size_t length = 0;
  char32_t rune = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, rune = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, rune = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {};
    rune = (rune << 6) | (b & 0x3F);
  }
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return {};
  return {rune, length};
}

// Appends the UTF-8 form of a valid code point.
inline void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace dral::base
