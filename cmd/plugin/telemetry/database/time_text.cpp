#include "cmd/plugin/telemetry/database/time_text.h"

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/rfc3339.h"
#include "plugin-runtime/base/text_cursor.h"
#include "plugin-runtime/base/time.h"

namespace database {

namespace {

using dral::base::IsDigit;
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

using dral::base::TextCursor;

// A point and one to nine digits, as nanoseconds.
bool Fraction(TextCursor& in, int32_t& nanoseconds) {
  if (!in.Char('.')) return false;
  const std::string_view digits = in.TakeWhile(IsDigit);
  if (digits.empty() || digits.size() > 9) return false;
  nanoseconds = dral::base::FractionNanoseconds(digits);
  return true;
}

// A zone abbreviation: three to five letters ("UTC", "CEST"), or a sign
// with two or four digits for zones without a name ("+03", "-0330").
bool ZoneName(TextCursor& in) {
  if (in.Char('+') || in.Char('-')) {
    const size_t digits = in.TakeWhile(IsDigit).size();
    return digits == 2 || digits == 4;
  }
  const size_t letters = in.TakeWhile(IsLetter).size();
  return letters >= 3 && letters <= 5;
}

bool ParseDate(TextCursor& in, Time& t) {
  if (!in.Digits(4, t.year) || !in.Char('-') || !in.Digits(2, t.month) || !in.Char('-') || !in.Digits(2, t.day)) {
    return false;
  }
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= dral::base::DaysInMonth(t.year, t.month);
}

// Hours and minutes, then optionally seconds with an optional fraction.
// `seconds` tells whether seconds were present.
bool ParseClock(TextCursor& in, Time& t, bool& seconds) {
  if (!in.Digits(1, 2, t.hour) || !in.Char(':') || !in.Digits(2, t.minute)) return false;
  seconds = in.Char(':');
  if (seconds) {
    if (!in.Digits(2, t.second)) return false;
    if (in.Peek('.') && !Fraction(in, t.nanosecond)) return false;
  }
  return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// A sign, two hour digits, an optional colon (`colon`), two minute digits.
bool ParseOffset(TextCursor& in, bool colon, Time& t) {
  int sign;
  if (in.Char('+')) {
    sign = 1;
  } else if (in.Char('-')) {
    sign = -1;
  } else {
    return false;
  }
  int32_t hours, minutes;
  if (!in.Digits(2, hours) || (colon && !in.Char(':')) || !in.Digits(2, minutes)) return false;
  if (hours > 23 || minutes > 59) return false;
  t.offset_seconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

// "2006-01-02 15:04:05.999999999 -0700 MST", the form a point in time takes
// when printed with its zone.
std::optional<Time> ParseZonedForm(std::string_view text) {
  TextCursor in(text);
  Time t;
  bool seconds = false;
  if (!ParseDate(in, t) || !in.Char(' ') || !ParseClock(in, t, seconds) || !seconds || !in.Char(' ') ||
      !ParseOffset(in, /*colon=*/false, t) || !in.Char(' ') || !ZoneName(in) || !in.AtEnd()) {
    return std::nullopt;
  }
  return t;
}

// Forms 1 to 7 on a text already stripped of one trailing "Z".
std::optional<Time> ParseShortForms(std::string_view text) {
  TextCursor in(text);
  Time t;
  if (!ParseDate(in, t)) return std::nullopt;
  if (in.AtEnd()) return t;  // 7
  if (!in.Char(' ') && !in.Char('T')) return std::nullopt;
  bool seconds = false;
  if (!ParseClock(in, t, seconds)) return std::nullopt;
  if (in.AtEnd()) return t;  // 3, 4, and 5, 6 without seconds
  if (!seconds || !ParseOffset(in, /*colon=*/true, t) || !in.AtEnd()) return std::nullopt;
  return t;  // 1, 2
}

}  // namespace

std::optional<Time> ParseTimeText(std::string_view text) {
  // Nearly every time a usage table holds is RFC 3339 as this program
  // writes it, read in one pass. Such a text never matches the long form
  // with a zone (which has a blank and a sign without colon after the
  // seconds) and holds no "m=", so forms 1 to 4 would read it the same.
  if (auto t = dral::base::ParseRfc3339(text)) return t;
  return internal::ParseTimeTextInFull(text);
}

namespace internal {

std::optional<Time> ParseTimeTextInFull(std::string_view text) {
  std::string_view zoned = text;
  if (const size_t mark = zoned.find("m=", 1); mark != std::string_view::npos) zoned = zoned.substr(0, mark);
  while (!zoned.empty() && IsSpace(zoned.front())) zoned.remove_prefix(1);
  while (!zoned.empty() && IsSpace(zoned.back())) zoned.remove_suffix(1);
  if (auto t = ParseZonedForm(zoned)) return t;

  std::string_view plain = text;
  if (plain.ends_with('Z')) plain.remove_suffix(1);
  return ParseShortForms(plain);
}

}  // namespace internal

}  // namespace database
