/*
 * Measures text in one left-to-right pass: at each position a colour sequence is tried first and
 * skipped whole, otherwise one character is decoded and its columns are added.
 */
#include "plugin-runtime/component/internal/text_width.h"

#include "plugin-runtime/unicode/properties.h"
#include "plugin-runtime/unicode/space.h"
#include "plugin-runtime/unicode/utf8.h"

namespace component::internal {
namespace {

// The length of the colour escape sequence at `i`, or 0 when none starts there.
size_t escapeLength(std::string_view text, size_t i) {
  if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') return 0;
  size_t k = i + 2;
  while (k < text.size() && ((text[k] >= '0' && text[k] <= '9') || text[k] == ';')) ++k;
  // The final letter counts too: for ESC "[1m" at i = 0, k stops at 3 and the length is 4.
  if (k < text.size() && (text[k] == 'm' || text[k] == 'K')) return k + 1 - i;
  return 0;
}

}  // namespace

bool IsSpace(char32_t r) { return unicode::IsSpace(r); }

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t esc = escapeLength(text, i); esc != 0) {
      i += esc;
      continue;
    }
    const unicode::Decoded d = unicode::DecodeRune(text, i);
    // A zero length would leave i in place, so one byte is stepped over to keep the loop moving.
    if (d.length == 0) {
      ++width;
      ++i;
      continue;
    }
    width += unicode::IsWide(d.rune) ? 2 : 1;
    i += d.length;
  }
  return width;
}

}  // namespace component::internal
