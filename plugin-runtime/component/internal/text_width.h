// text_width: how many terminal columns a text takes, and the letter-case
// mappings the output writer applies to keys.
//
//   int w = component::internal::DisplayWidth("\x1b[1m日本\x1b[0m");   // 4
//   std::string k = component::internal::ToUpper("display name");     // DISPLAY NAME
#pragma once

#include <string>
#include <string_view>

namespace component::internal {

// True for Unicode white space (the White_Space property).
bool IsSpace(char32_t rune);

// True for characters of the East Asian Wide and Fullwidth classes.
bool IsWide(char32_t rune);

// Terminal columns: wide characters count two, colour escape sequences
// (ESC "[" digits and ";" then "m" or "K") zero, everything else one (a byte
// that is not valid UTF-8 included).
int DisplayWidth(std::string_view text);

// Upper- and lower-case forms for ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and the fullwidth Latin letters; other characters and stray
// bytes stay as they are.
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

}  // namespace component::internal
