// text_width: how many terminal columns a text takes.
//
//   int w = component::internal::DisplayWidth("\x1b[1m日本\x1b[0m");   // 4
#pragma once

#include <string_view>

namespace component::internal {

// True for Unicode white space (the White_Space property).
bool IsSpace(char32_t rune);

// Terminal columns: wide characters (unicode::IsWide) count two, colour
// escape sequences (ESC "[" digits and ";" then "m" or "K") zero, everything
// else one (a byte that is not valid UTF-8 included).
int DisplayWidth(std::string_view text);

}  // namespace component::internal
