// properties: what the Unicode Character Database says about a code point,
// taken from libutf8proc rather than from tables of our own: simple case
// mappings, the East Asian wide forms, and printability.
//
//   std::string key = unicode::ToLower("\xC8\x98tat");   // Ștat -> ștat
//   int columns = unicode::IsWide(U'\u65E5') ? 2 : 1;    // 日: 2
//   if (!unicode::IsPrint(U'\u061C')) escape();          // a bidi mark: escaped
#pragma once

#include <string>
#include <string_view>

namespace unicode {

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

}  // namespace unicode
