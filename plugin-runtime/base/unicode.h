// unicode: what the Unicode Character Database says about the characters of
// a UTF-8 text, taken from libutf8proc rather than from tables of our own:
// white space, case mappings, the East Asian wide forms and printability,
// and what follows from them (trimming, terminal columns).
//
//   std::string key = base::ToLower("\xC8\x98tat");           // Ștat -> ștat
//   int columns = base::DisplayWidth("\x1b[1m日本\x1b[0m");   // 4
//   std::string_view page = base::TrimRightSpace(text);
//   if (!base::IsPrint(U'\u061C')) escape();                  // a bidi mark: escaped
//
// Bytes that are not valid UTF-8 (see utf8.h) are no white space, keep their
// case and count one column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dral::base {

// White space: the White_Space property.
inline bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The length in bytes of the white-space character that starts at byte `i`
// of the text, 0 when none does.
size_t SpaceAt(std::string_view text, size_t i);

// The text without its leading, or its trailing, run of white space.
std::string_view TrimLeftSpace(std::string_view text);
std::string_view TrimRightSpace(std::string_view text);

// Every character through its simple (one-to-one) lower- or upper-case
// mapping; characters without one, and bytes that are not valid UTF-8, stay
// as they are.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// True for the characters that a terminal shows two columns wide (the East
// Asian Wide and Fullwidth classes, emoji presentation included).
bool IsWide(char32_t rune);

// True for letters, marks, numbers, punctuation, symbols and the ASCII space;
// false for control, format, private-use, surrogate and unassigned code
// points and for every separator other than U+0020.
bool IsPrint(char32_t rune);

// Terminal columns: wide characters count two, colour escape sequences (ESC
// "[" digits and ";" then "m" or "K") zero, everything else one (a byte that
// is not valid UTF-8 included).
int DisplayWidth(std::string_view text);

}  // namespace dral::base
