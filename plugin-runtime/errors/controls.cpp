#include "plugin-runtime/errors/controls.h"

#include <algorithm>

#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/errors/internal/escape.h"

namespace dral::errors {

namespace {

bool IsAsciiControl(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

// 0x80 to 0x9F: a C1 control as a single byte; also the second byte of a
// C1 character in UTF-8 (and of many other characters).
bool IsC1Byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

std::optional<TerminalControl> FindTerminalControl(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (IsAsciiControl(c)) return TerminalControl{.at = i, .length = 1, .code = c};
      ++i;
      continue;
    }
    const base::Decoded d = base::DecodeRune(text, i);
    if (d.length == 0) {
      // A stray byte: only the C1 range is a control.
      if (IsC1Byte(c)) return TerminalControl{.at = i, .length = 1, .code = c, .stray_byte = true};
      ++i;
      continue;
    }
    if (d.rune >= 0x80 && d.rune <= 0x9F) return TerminalControl{.at = i, .length = d.length, .code = d.rune};
    i += d.length;
  }
  return std::nullopt;
}

std::string EscapeControls(std::string owned) {
  const std::string_view text = owned;
  // Most texts hold no byte that can start or be part of a control: they
  // are returned as they are, without the character by character walk.
  if (std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return IsAsciiControl(c) || IsC1Byte(c);
      })) {
    return owned;
  }
  auto control = FindTerminalControl(text);
  if (!control) return owned;
  std::string out;
  out.reserve(text.size() + 16);
  size_t done = 0;
  for (; control; control = FindTerminalControl(text, done)) {
    out.append(text.substr(done, control->at - done));
    if (control->stray_byte) {
      internal::AppendEscapedByte(out, static_cast<unsigned char>(control->code));
    } else {
      internal::AppendEscapedRune(out, control->code);
    }
    done = control->at + control->length;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace dral::errors
