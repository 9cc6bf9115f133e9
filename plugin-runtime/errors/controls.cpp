#include "plugin-runtime/errors/controls.h"

#include <algorithm>
#include <string_view>

#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/errors/internal/escape.h"

namespace dral::errors {

namespace {

bool IsC0Escaped(unsigned char c) { return c < 0x20 && c != '\n' && c != '\t'; }

// 0x80 to 0x9F: a C1 control as a single byte; also the second byte of a
// C1 character in UTF-8 (and of many other characters).
bool IsC1Byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

std::string EscapeControls(std::string owned) {
  const std::string_view text = owned;
  // Most texts hold no byte that can start or be part of a control: they
  // are returned as they are.
  if (std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return IsC0Escaped(c) || IsC1Byte(c);
      })) {
    return owned;
  }
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (IsC0Escaped(c)) {
        internal::AppendEscapedRune(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const base::Decoded d = base::DecodeRune(text, i);
    if (d.length == 0) {
      // A stray byte: only the C1 range is a control.
      if (IsC1Byte(c)) {
        internal::AppendEscapedByte(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (d.rune >= 0x80 && d.rune <= 0x9F) {
      internal::AppendEscapedRune(out, d.rune);
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

}  // namespace dral::errors
