#include "plugin-runtime/unicode/properties.h"

#include <utf8proc.h>

#include "plugin-runtime/unicode/utf8.h"

namespace unicode {
namespace {

template <typename Map>
std::string mapRunes(std::string_view text, Map map) {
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

}  // namespace

std::string ToLower(std::string_view text) { return mapRunes(text, utf8proc_tolower); }
std::string ToUpper(std::string_view text) { return mapRunes(text, utf8proc_toupper); }

bool IsWide(char32_t rune) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(rune)) == 2; }

bool IsPrint(char32_t rune) {
  if (rune == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(rune))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:  // Zs, Zl, Zp, Cc, Cf, Cs, Co, Cn
      return false;
  }
}

}  // namespace unicode
