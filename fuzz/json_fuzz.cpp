// Arbitrary bytes as a JSON text value: the output must be one valid JSON
// string that decodes back to the input, with every byte that is not part of
// valid UTF-8 replaced by U+FFFD.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/json/json.h"

namespace {

[[noreturn]] void Fail() { std::abort(); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  Fail();
}

// A strict decoder of one JSON string token: quotes around, no raw control
// characters, only the standard escapes, well-formed surrogate pairs.
std::string Decode(std::string_view token) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') Fail();
  std::string out;
  for (size_t i = 1; i + 1 < token.size();) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c < 0x20 || c == '"') Fail();
    if (c != '\\') {
      out += token[i++];
      continue;
    }
    if (i + 2 >= token.size()) Fail();
    const char e = token[i + 1];
    i += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (i + 4 >= token.size()) Fail();
        char32_t r = 0;
        for (int k = 0; k < 4; ++k) r = r * 16 + HexDigit(token[i + k]);
        i += 4;
        if (r >= 0xD800 && r <= 0xDFFF) Fail();  // the encoder never splits into surrogates
        dral::base::AppendRune(out, r);
        break;
      }
      default:
        Fail();
    }
  }
  return out;
}

// The input with each invalid byte replaced by U+FFFD.
std::string Sanitized(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const dral::base::Decoded d = dral::base::DecodeRune(in, i);
    if (d.length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(in.substr(i, d.length));
      i += d.length;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string token;
  dral::json::AppendString(token, in);
  for (char c : token) {
    if (c == '<' || c == '>' || c == '&') Fail();  // always escaped
  }
  if (Decode(token) != Sanitized(in)) Fail();
  return 0;
}
