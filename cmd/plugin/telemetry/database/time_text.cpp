#include "cmd/plugin/telemetry/database/time_text.h"

#include "plugin-runtime/base/hex.h"

namespace database {

namespace {

using dral::base::IsDigit;
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads a text left to right; every method consumes only on success.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  bool Char(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }

  // Exactly `count` digits.
  bool Number(int count, int32_t& value) {
    if (text_.size() - pos_ < static_cast<size_t>(count)) return false;
    int32_t n = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (!IsDigit(c)) return false;
      n = n * 10 + (c - '0');
    }
    pos_ += count;
    value = n;
    return true;
  }

  // One or two digits.
  bool ShortNumber(int32_t& value) {
    if (Number(2, value)) return true;
    return Number(1, value);
  }

  // A point and one to nine digits, as nanoseconds.
  bool Fraction(int32_t& nanoseconds) {
    size_t end = pos_ + 1;
    if (!Peek('.')) return false;
    while (end < text_.size() && IsDigit(text_[end])) ++end;
    const size_t digits = end - pos_ - 1;
    if (digits == 0 || digits > 9) return false;
    int32_t n = 0;
    for (size_t i = 0; i < 9; ++i) n = n * 10 + (i < digits ? text_[pos_ + 1 + i] - '0' : 0);
    nanoseconds = n;
    pos_ = end;
    return true;
  }

  // A zone abbreviation: three to five letters ("UTC", "CEST"), or a sign
  // with two or four digits for zones without a name ("+03", "-0330").
  bool ZoneName() {
    size_t end = pos_;
    if (Peek('+') || Peek('-')) {
      ++end;
      while (end < text_.size() && IsDigit(text_[end])) ++end;
      const size_t digits = end - pos_ - 1;
      if (digits != 2 && digits != 4) return false;
    } else {
      while (end < text_.size() && IsLetter(text_[end])) ++end;
      const size_t letters = end - pos_;
      if (letters < 3 || letters > 5) return false;
    }
    pos_ = end;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool ParseDate(Cursor& in, Time& t) {
  if (!in.Number(4, t.year) || !in.Char('-') || !in.Number(2, t.month) || !in.Char('-') || !in.Number(2, t.day)) {
    return false;
  }
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month);
}

// Hours and minutes, then optionally seconds with an optional fraction.
// `seconds` tells whether seconds were present.
bool ParseClock(Cursor& in, Time& t, bool& seconds) {
  if (!in.ShortNumber(t.hour) || !in.Char(':') || !in.Number(2, t.minute)) return false;
  seconds = in.Char(':');
  if (seconds) {
    if (!in.Number(2, t.second)) return false;
    if (in.Peek('.') && !in.Fraction(t.nanosecond)) return false;
  }
  return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// A sign, two hour digits, an optional colon (`colon`), two minute digits.
bool ParseOffset(Cursor& in, bool colon, Time& t) {
  int sign;
  if (in.Char('+')) {
    sign = 1;
  } else if (in.Char('-')) {
    sign = -1;
  } else {
    return false;
  }
  int32_t hours, minutes;
  if (!in.Number(2, hours) || (colon && !in.Char(':')) || !in.Number(2, minutes)) return false;
  if (hours > 23 || minutes > 59) return false;
  t.offset_seconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

// "2006-01-02 15:04:05.999999999 -0700 MST", the form a point in time takes
// when printed with its zone.
std::optional<Time> ParseZonedForm(std::string_view text) {
  Cursor in(text);
  Time t;
  bool seconds = false;
  if (!ParseDate(in, t) || !in.Char(' ') || !ParseClock(in, t, seconds) || !seconds || !in.Char(' ') ||
      !ParseOffset(in, /*colon=*/false, t) || !in.Char(' ') || !in.ZoneName() || !in.AtEnd()) {
    return std::nullopt;
  }
  return t;
}

// Forms 1 to 7 on a text already stripped of one trailing "Z".
std::optional<Time> ParseShortForms(std::string_view text) {
  Cursor in(text);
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

// Two digits at `at`, or -1.
int TwoDigits(std::string_view text, size_t at) {
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The canonical forms alone, in one pass: "YYYY-MM-DD hh:mm:ss" or with "T",
// then an optional fraction of one to nine digits, then the end, "Z", or an
// offset "+hh:mm" / "-hh:mm". Nearly every time a usage table holds is one of
// them. Such a text never matches the long form with a zone (which has a
// blank and a sign without colon after the seconds) and holds no "m=", so
// forms 1 to 4 would read it the same. nullopt means only: not canonical.
std::optional<Time> ParseCanonical(std::string_view text) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const int y1 = TwoDigits(text, 0), y2 = TwoDigits(text, 2), month = TwoDigits(text, 5), day = TwoDigits(text, 8);
  const int hour = TwoDigits(text, 11), minute = TwoDigits(text, 14), second = TwoDigits(text, 17);
  if (y1 < 0 || y2 < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  Time t{.year = y1 * 100 + y2, .month = month, .day = day, .hour = hour, .minute = minute, .second = second};
  if (day > DaysInMonth(t.year, month)) return std::nullopt;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t end = at + 1;
    int32_t nanoseconds = 0;
    while (end < text.size() && IsDigit(text[end]) && end - at <= 9) nanoseconds = nanoseconds * 10 + (text[end++] - '0');
    const size_t digits = end - at - 1;
    if (digits == 0 || (end < text.size() && IsDigit(text[end]))) return std::nullopt;
    for (size_t i = digits; i < 9; ++i) nanoseconds *= 10;
    t.nanosecond = nanoseconds;
    at = end;
  }
  const std::string_view rest = text.substr(at);
  if (rest.empty() || rest == "Z") return t;
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
  const int offset_hours = TwoDigits(rest, 1), offset_minutes = TwoDigits(rest, 4);
  if (offset_hours < 0 || offset_hours > 23 || offset_minutes < 0 || offset_minutes > 59) return std::nullopt;
  t.offset_seconds = (rest[0] == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
  return t;
}

}  // namespace

std::optional<Time> ParseTimeText(std::string_view text) {
  if (auto t = ParseCanonical(text)) return t;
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
