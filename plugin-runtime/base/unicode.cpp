#include "plugin-runtime/base/unicode.h"

#include <utf8proc.h>

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/utf8.h"

namespace dral::base {
namespace {

template <typename Map>
std::string MapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeRune(text, i);
    if (d.length == 0) {
      out += text[i++];
      continue;
    }
    // Case mappings stay within valid scalar values, so the result of the
    // library is always a code point that AppendRune can write.
    AppendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(d.rune))));
    i += d.length;
  }
  return out;
}

// libutf8proc gives ß (U+00DF) the upper form ẞ (U+1E9E), which the Unicode
// Character Database does not: ß has no simple upper-case mapping (only the
// full one, to "SS"), so it stays as it is. Compared over every code point,
// it is the only character whose upper or lower form the two disagree on.
utf8proc_int32_t SimpleUpper(utf8proc_int32_t rune) { return rune == 0xDF ? rune : utf8proc_toupper(rune); }

// The length of the colour escape sequence at `i`, or 0 when none starts there.
size_t EscapeLength(std::string_view text, size_t i) {
  if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') return 0;
  size_t k = i + 2;
  while (k < text.size() && (IsDigit(text[k]) || text[k] == ';')) ++k;
  if (k < text.size() && (text[k] == 'm' || text[k] == 'K')) return k + 1 - i;
  return 0;
}

}  // namespace

size_t SpaceAt(std::string_view text, size_t i) {
  const Decoded d = DecodeRune(text, i);
  return (d.length != 0 && IsSpace(d.rune)) ? d.length : 0;
}

std::string_view TrimLeftSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t n = SpaceAt(text, start);
    if (n == 0) break;
    start += n;
  }
  return text.substr(start);
}

std::string_view TrimRightSpace(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most four bytes).
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = DecodeRune(text, start);
    // A last byte that belongs to no valid sequence is not white space.
    if (d.length == 0 || start + d.length != end) break;
    if (!IsSpace(d.rune)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string ToLower(std::string_view text) { return MapRunes(text, utf8proc_tolower); }
std::string ToUpper(std::string_view text) { return MapRunes(text, SimpleUpper); }

bool IsWide(char32_t rune) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(rune)) == 2; }

bool IsPrint(char32_t rune) {
  if (rune == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(rune))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:  // Zs, Zl, Zp, Cc, Cf, Cs, Co, Cn
      return false;
  }
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t esc = EscapeLength(text, i); esc != 0) {
      i += esc;
      continue;
    }
    const Decoded d = DecodeRune(text, i);
    if (d.length == 0) {
      ++width;
      ++i;
      continue;
    }
    width += IsWide(d.rune) ? 2 : 1;
    i += d.length;
  }
  return width;
}

}  // namespace dral::base
