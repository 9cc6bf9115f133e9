/*
 * Decides what a plain scalar's text means by matching it by hand, keeping no state between calls.
 * ResolvePlain narrows the candidates by the first character, then tries the number and timestamp
 * matchers in a fixed order; a matcher succeeds only when it has consumed the whole text.
 * MayReadAsNonString starts from that answer and adds words and base-60 numbers that resolve to
 * strings here. IsAnchorName stands apart and walks a name rune by rune.
 */
#include "plugin-runtime/yaml/internal/scalar.h"

#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::yaml::internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool OneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

// Digits of the given kind, at least one; "_" allowed between digits.
bool AllDigits(std::string_view s, bool (*digit)(char)) {
  // Testing both ends rejects "_1", "1_" and a lone "_"; the loop then accepts underscores in
  // between, so "1__0" passes.
  if (s.empty() || !digit(s.front()) || !digit(s.back())) return false;
  for (char c : s) {
    if (c != '_' && !digit(c)) return false;
  }
  return true;
}

bool Dec(char c) { return IsDigit(c); }
bool Hex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool Oct(char c) { return c >= '0' && c <= '7'; }
bool Bin(char c) { return c == '0' || c == '1'; }

std::string_view WithoutSign(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

bool IsInt(std::string_view s) {
  s = WithoutSign(s);
  // A prefix needs a digit after it: "0x" alone falls through to the decimal check, fails on the
  // "x" and ends up a string.
  if (s.size() > 2 && s[0] == '0') {
    if (s[1] == 'x' || s[1] == 'X') return AllDigits(s.substr(2), Hex);
    if (s[1] == 'o' || s[1] == 'O') return AllDigits(s.substr(2), Oct);
    if (s[1] == 'b' || s[1] == 'B') return AllDigits(s.substr(2), Bin);
  }
  return AllDigits(s, Dec);
}

// [-+]? ( .digits | digits ( . digits? )? ) ( [eE] [-+]? digits )?
bool IsFloat(std::string_view s) {
  std::string_view body = WithoutSign(s);
  if (OneOf(body, {".inf", ".Inf", ".INF"})) return true;
  // Tested against s, not body, so ".nan" takes no sign, while "-.inf" matches above.
  if (OneOf(s, {".nan", ".NaN", ".NAN"})) return true;
  size_t i = 0;
  // These count digits, not underscores, so "_" passes only after a digit of the same part:
  // "1_000.5" matches, "1._5" does not.
  size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && (IsDigit(body[i]) || (body[i] == '_' && int_digits > 0))) int_digits += IsDigit(body[i++]);
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && (IsDigit(body[i]) || (body[i] == '_' && frac_digits > 0)))
      frac_digits += IsDigit(body[i++]);
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == body.size();
}

// Moves i past a run of digits and returns its length, so callers can check a field's width and go
// on at the character after it.
size_t CountDigits(std::string_view s, size_t& i) {
  size_t n = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++n;
  return n;
}

// YYYY-M-D, optionally followed by ([Tt]| +)H:MM:SS(.fraction)?( *(Z|[-+]H(:MM)?))?
bool IsTimestamp(std::string_view s) {
  size_t i = 0;
  // The bounds test must come before s[i++], which both reads the separator and steps over it.
  if (CountDigits(s, i) != 4 || i >= s.size() || s[i++] != '-') return false;
  size_t n = CountDigits(s, i);
  if (n < 1 || n > 2 || i >= s.size() || s[i++] != '-') return false;
  n = CountDigits(s, i);
  if (n < 1 || n > 2) return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  } else {
    return false;
  }
  n = CountDigits(s, i);
  if (n < 1 || n > 2 || i >= s.size() || s[i++] != ':') return false;
  if (CountDigits(s, i) != 2 || i >= s.size() || s[i++] != ':') return false;
  if (CountDigits(s, i) != 2) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    CountDigits(s, i);
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return true;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  n = CountDigits(s, i);
  if (n < 1 || n > 2) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (CountDigits(s, i) != 2) return false;
  }
  return i == s.size();
}

// [-+]? digits (: [0-5]? digit)+ (. digits)?  (the older base-60 numbers)
bool IsBase60(std::string_view s) {
  s = WithoutSign(s);
  size_t i = 0;
  if (CountDigits(s, i) == 0) return false;
  size_t groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    const size_t n = CountDigits(s, i);
    if (n < 1 || n > 2) return false;
    ++groups;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    CountDigits(s, i);
  }
  // At least one ":" group is required: "1:30" is accepted, "12" is not.
  return groups > 0 && i == s.size();
}

}  // namespace

std::string_view ResolvePlain(std::string_view text) {
  if (text.empty()) return kNullTag;
  // Every form recognized below starts with one of these characters, so other text is a string
  // without further matching. A new form needs its first character listed here.
  switch (text[0]) {
    case '~':
    case 'n':
    case 'N':
      if (OneOf(text, {"~", "null", "Null", "NULL"})) return kNullTag;
      return kStrTag;
    case 't':
    case 'T':
    case 'f':
    case 'F':
      if (OneOf(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) return kBoolTag;
      return kStrTag;
    case '<':
      return text == "<<" ? kMergeTag : kStrTag;
    case '.':
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // IsFloat also accepts bare digits, so IsInt has to run first: "12" would otherwise resolve
      // to a float.
      if (IsInt(text)) return kIntTag;
      if (IsFloat(text)) return kFloatTag;
      if (IsTimestamp(text)) return kTimestampTag;
      return kStrTag;
    default:
      return kStrTag;
  }
}

bool MayReadAsNonString(std::string_view text) {
  if (ResolvePlain(text) != kStrTag) return true;
  // ResolvePlain calls these words "!!str", so they need a list of their own.
  if (OneOf(text,
            {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF", "="})) {
    return true;
  }
  return IsBase60(text);
}

bool IsAnchorName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size();) {
    const base::Decoded d = base::DecodeRune(name, i);
    // A zero length means the bytes did not decode, and would also keep the loop from advancing.
    // IsPrintable lets blanks, line breaks and U+FEFF through, so they are refused separately.
    if (d.length == 0 || !IsPrintable(d.rune) || d.rune == 0xFEFF || d.rune == ' ' || d.rune == '\t' ||
        LooseBreakLength(name, i)) {
      return false;
    }
    if (d.rune == ',' || d.rune == '[' || d.rune == ']' || d.rune == '{' || d.rune == '}') return false;
    i += d.length;
  }
  return true;
}

}  // namespace dral::yaml::internal
