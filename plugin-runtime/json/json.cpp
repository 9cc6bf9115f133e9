#include "plugin-runtime/json/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/json/internal/float.h"

namespace dral::json {
namespace {

// Bytes below 0x80 that are written as they are. Everything else in the
// ASCII range takes an escape: quote, backslash, control characters and the
// HTML-significant <, > and &.
constexpr bool IsPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// IsPlainAscii for every byte value, so that a string is scanned with one
// load per byte; bytes from 0x80 on take the UTF-8 check.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 256; ++c) plain[c] = IsPlainAscii(static_cast<unsigned char>(c));
  return plain;
}();

std::string UnsupportedFloat(double value) {
  if (std::isnan(value)) return "json: unsupported value: NaN";
  return value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
}

// Encodes `value` into `out`; `indent` empty means compact. `depth` is the
// nesting level of the value itself.
errors::Status Encode(std::string& out, const Value& value, std::string_view prefix, std::string_view indent,
                      int depth);

void NewLine(std::string& out, std::string_view prefix, std::string_view indent, int depth) {
  out += '\n';
  out += prefix;
  for (int i = 0; i < depth; ++i) out += indent;
}

errors::Status EncodeArray(std::string& out, const Array& array, std::string_view prefix, std::string_view indent,
                           int depth) {
  const bool pretty = !indent.empty() || !prefix.empty();
  out += '[';
  for (size_t i = 0; i < array.size(); ++i) {
    if (i > 0) out += ',';
    if (pretty) NewLine(out, prefix, indent, depth + 1);
    if (auto ok = Encode(out, array[i], prefix, indent, depth + 1); !ok) return ok;
  }
  if (pretty && !array.empty()) NewLine(out, prefix, indent, depth);
  out += ']';
  return {};
}

errors::Status EncodeObject(std::string& out, const Object& object, std::string_view prefix, std::string_view indent,
                            int depth) {
  const bool pretty = !indent.empty() || !prefix.empty();
  out += '{';
  for (size_t i = 0; i < object.size(); ++i) {
    if (i > 0) out += ',';
    if (pretty) NewLine(out, prefix, indent, depth + 1);
    AppendString(out, object[i].first);
    out += pretty ? ": " : ":";
    if (auto ok = Encode(out, object[i].second, prefix, indent, depth + 1); !ok) return ok;
  }
  if (pretty && !object.empty()) NewLine(out, prefix, indent, depth);
  out += '}';
  return {};
}

errors::Status Encode(std::string& out, const Value& value, std::string_view prefix, std::string_view indent,
                      int depth) {
  struct Visitor {
    std::string& out;
    std::string_view prefix, indent;
    int depth;
    errors::Status operator()(std::nullptr_t) { return out += "null", errors::Status{}; }
    errors::Status operator()(bool b) { return out += b ? "true" : "false", errors::Status{}; }
    errors::Status operator()(int64_t i) { return AppendInt(out, i), errors::Status{}; }
    errors::Status operator()(uint64_t u) { return AppendUint(out, u), errors::Status{}; }
    errors::Status operator()(double d) { return AppendFloat(out, d); }
    errors::Status operator()(const std::string& s) { return AppendString(out, s), errors::Status{}; }
    errors::Status operator()(const Array& a) { return EncodeArray(out, a, prefix, indent, depth); }
    errors::Status operator()(const Object& o) { return EncodeObject(out, o, prefix, indent, depth); }
  };
  return std::visit(Visitor{out, prefix, indent, depth}, value.variant());
}

}  // namespace

Object SortedObject(const std::map<std::string, Value>& members) {
  // std::map<std::string, ...> already orders by key bytes (char_traits
  // compares as unsigned char).
  return Object(members.begin(), members.end());
}

void SortMembers(Object& object) {
  std::stable_sort(object.begin(), object.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
}

errors::Result<std::string> Marshal(const Value& value) {
  std::string out;
  if (auto ok = Encode(out, value, "", "", 0); !ok) return ok.error();
  return out;
}

errors::Result<std::string> MarshalIndent(const Value& value, std::string_view prefix, std::string_view indent) {
  std::string out;
  if (auto ok = Encode(out, value, prefix, indent, 0); !ok) return ok.error();
  return out;
}

std::string Indent(std::string_view text, std::string_view prefix, std::string_view indent) {
  std::string out;
  out.reserve(text.size() * 2);
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (const char c = text[i]) {
      case '"': {
        // A string goes as it is, escapes and all, up to its closing quote.
        size_t end = i + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, text.size());
        out.append(text.substr(i, end - i));
        i = end - 1;
        break;
      }
      case '[':
      case '{': {
        out += c;
        // Empty arrays and objects stay [] and {}.
        const size_t next = text.find_first_not_of(" \t\r\n", i + 1);
        if (next != std::string_view::npos && (text[next] == ']' || text[next] == '}')) {
          out += text[next];
          i = next;
        } else {
          NewLine(out, prefix, indent, ++depth);
        }
        break;
      }
      case ']':
      case '}':
        NewLine(out, prefix, indent, --depth);
        out += c;
        break;
      case ',':
        out += c;
        NewLine(out, prefix, indent, depth);
        break;
      case ':':
        out += ": ";
        break;
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string EscapeTerminalControls(std::string text) {
  auto control = errors::FindTerminalControl(text);
  if (!control) return text;
  std::string out;
  out.reserve(text.size() + 16);
  size_t done = 0;
  for (; control; control = errors::FindTerminalControl(text, done)) {
    out.append(text, done, control->at - done);
    // In the encoder's output only DEL and C1 characters occur; the code of
    // each fits the \u00XX form.
    out += "\\u00";
    base::AppendHex(out, control->code, 2);
    done = control->at + control->length;
  }
  out.append(text, done);
  return out;
}

void AppendString(std::string& out, std::string_view text) {
  // No byte writes more than six ("\u00XX", "\ufffd"), so each chunk of the
  // text is written straight into room made for the worst case, without a
  // call per byte or per run; the room left over goes again at once. Chunks
  // keep that room small for long texts. A character begun in a chunk is
  // finished in it (three bytes more at most).
  constexpr size_t kChunk = 4096;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const size_t stop = std::min(text.size(), i + kChunk);
    const size_t start = out.size();
    out.resize_and_overwrite(start + 6 * (stop - i + 3), [&](char* buffer, size_t) {
      char* at = buffer + start;
      const auto put = [&](std::string_view escape) {
        std::memcpy(at, escape.data(), escape.size());
        at += escape.size();
      };
      while (i < stop) {
        // The run of bytes that go as they are, with the position in a local:
        // stores through `at` may alias whatever a reference names, which
        // would reload it at every byte.
        {
          size_t k = i;
          char* to = at;
          while (k < stop && kPlain[bytes[k]]) *to++ = static_cast<char>(bytes[k++]);
          at = to;
          i = k;
        }
        if (i >= stop) break;
        const unsigned char c = bytes[i];
        if (c < 0x80) {
          switch (c) {
            case '"':
              put("\\\"");
              break;
            case '\\':
              put("\\\\");
              break;
            case '\b':
              put("\\b");
              break;
            case '\f':
              put("\\f");
              break;
            case '\n':
              put("\\n");
              break;
            case '\r':
              put("\\r");
              break;
            case '\t':
              put("\\t");
              break;
            default: {
              const char escaped[] = {'\\', 'u', '0', '0', base::kHexDigits[c >> 4], base::kHexDigits[c & 0xF]};
              put(std::string_view(escaped, sizeof escaped));
            }
          }
          ++i;
          continue;
        }
        const base::Decoded d = base::DecodeRune(text, i);
        if (d.length == 0) {
          put("\\ufffd");  // one replacement per stray byte
          ++i;
        } else if (d.rune == 0x2028 || d.rune == 0x2029) {
          // Valid in JSON, but they end lines in script contexts that embed it.
          put(d.rune == 0x2028 ? "\\u2028" : "\\u2029");
          i += d.length;
        } else {
          put(text.substr(i, d.length));
          i += d.length;
        }
      }
      return static_cast<size_t>(at - buffer);
    });
  }
  out += '"';
}

void AppendInt(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendUint(std::string& out, uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

namespace {

// AppendFloat for the values most tables hold: a magnitude in [0.001, 1e9)
// with at most three decimals (1.25, 626.75, 42). For each count of decimals
// k from none up to three, the one integer n nearest to |value| * 10^k is the
// only candidate: n / 10^k, divided as doubles, rounds the same way as reading
// that text back. The first k whose candidate reads back as the value gives
// the shortest text, as only one text with k decimals lies within a
// double's rounding distance of a value below 1e9 (about 1e-7). False,
// appending nothing, for every other value.
bool AppendShortDecimal(std::string& out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 0.001 && magnitude < 1e9)) return false;
  constexpr double kScale[] = {1, 10, 100, 1000};
  for (int k = 0; k < 4; ++k) {
    const auto n = static_cast<uint64_t>(std::llround(magnitude * kScale[k]));
    if (static_cast<double>(n) / kScale[k] != magnitude) continue;
    char text[24];
    char* end = text + sizeof text;
    char* at = end;
    uint64_t rest = n;
    for (int i = 0; i < k; ++i, rest /= 10) *--at = static_cast<char>('0' + rest % 10);
    if (k > 0) *--at = '.';
    do {
      *--at = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest > 0);
    if (value < 0) *--at = '-';
    out.append(at, end);
    return true;
  }
  return false;
}

}  // namespace

namespace internal {

errors::Status AppendFloatInFull(std::string& out, double value) {
  if (!std::isfinite(value)) return errors::New(UnsupportedFloat(value));
  // The shortest digits that read back as the same double come from the
  // scientific form; they are placed by hand. Fixed notation from to_chars
  // would not do for large values: among equally short texts it picks the
  // exact value (1.2345678901234568e20 as 123456789012345683968), where the
  // rule is the shortest digits followed by zeros (123456789012345680000).
  char buffer[32];  // "-d.<16 digits>e-308" at most
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));

  const bool negative = text.front() == '-';
  const size_t e = text.find('e');
  const std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // The significant digits without the point ("1.5" -> "15"), at most 17,
  // kept on the stack: this runs for every float of a batch.
  char digit_buffer[24];
  size_t count = 0;
  for (char c : mantissa) {
    if (c != '.') digit_buffer[count++] = c;
  }
  const std::string_view digits(digit_buffer, count);

  if (negative) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // d[.ddd]e±x, the exponent without leading zeros: 1e+21, 1.5e-7.
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += exponent < 0 ? "e-" : "e+";
    AppendInt(out, exponent < 0 ? -exponent : exponent);
    return {};
  }
  // Plain notation: the digits with the point placed after `exponent + 1` of
  // them, zeros filling up on either side.
  const int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits.substr(0, static_cast<size_t>(point)));
    out += '.';
    out.append(digits.substr(static_cast<size_t>(point)));
  }
  return {};
}

}  // namespace internal

errors::Status AppendFloat(std::string& out, double value) {
  // A float of every row of a table: most have a short decimal form, found
  // far faster than the shortest digits of the general way.
  if (AppendShortDecimal(out, value)) return {};
  return internal::AppendFloatInFull(out, value);
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t n = at(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
}

}  // namespace dral::json
