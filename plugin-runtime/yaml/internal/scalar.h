// Scalar text rules shared by the parser and the emitter: which tag a plain
// scalar resolves to, which characters YAML can carry, and line breaks (those
// of YAML 1.2, and the wider set that YAML 1.1 readers break lines at).
//
//   internal::ResolvePlain("0x1F")        // "!!int"
//   internal::MayReadAsNonString("yes")   // true: write it quoted
#pragma once

#include <cstddef>
#include <string_view>

namespace dral::yaml::internal {

// The tag a plain scalar's text resolves to (core schema, with the usual
// extensions): "!!null", "!!bool", "!!int", "!!float", "!!timestamp",
// "!!merge" or "!!str".
std::string_view ResolvePlain(std::string_view text);

// True when a reader might take the text, written plain, for something other
// than a string: everything ResolvePlain does not call "!!str", plus the older
// booleans (yes, no, on, off, y, n), base-60 numbers and "=". Strings like
// these are quoted when written so that every reader gets the string back.
bool MayReadAsNonString(std::string_view text);

// Characters a YAML stream may hold as they are (tab, line feed, carriage
// return, printable ASCII, NEL and the printable Unicode planes).
constexpr bool IsPrintable(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// An anchor or alias name that YAML readers read back as that name: any
// printable character but blanks, line breaks (NEL, LS and PS included), a
// byte order mark and the flow indicators ",[]{}", at least one.
bool IsAnchorName(std::string_view name);

// Length in bytes of the line break at `i` (CR LF, CR, LF), or 0: the line
// breaks of YAML 1.2, where the parser counts lines and a comment ends.
inline size_t BreakLength(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  if (text[i] == '\n') return 1;
  if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  return 0;
}

// Like BreakLength, but NEL, LS and PS count too: YAML 1.1 readers break
// lines at them, so a scalar that holds one is written where no reader can
// take it for a line break (in double quotes, escaped).
inline size_t LooseBreakLength(std::string_view text, size_t i) {
  if (const size_t n = BreakLength(text, i)) return n;
  const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned c = at(i);
  if (c == 0xC2 && at(i + 1) == 0x85) return 2;
  if (c == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) return 3;
  return 0;
}

}  // namespace dral::yaml::internal
