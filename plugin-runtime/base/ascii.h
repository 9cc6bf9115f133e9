// ascii: letter case of ASCII text, the same in every locale: header names,
// keywords, environment switches and the like, never the user's own words
// (unicode.h has the case mappings of all scripts).
//
//   if (base::EqualsIgnoringCase(header, "Content-Length")) ...
//   base::LowerFirst("Permission denied")   // "permission denied"
//   base::ToLowerAscii("Example.COM")       // "example.com"
#pragma once

#include <string>
#include <string_view>

namespace dral::base {

inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with its ASCII capitals lower case; every other byte as it is.
inline std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

// Equal byte for byte, but for the case of the ASCII letters A to Z.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

// The text with its first character lower case when it is an ASCII capital,
// as a reason reads after a colon ("open x: permission denied").
inline std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = ToLowerAscii(text[0]);
  return text;
}

}  // namespace dral::base
