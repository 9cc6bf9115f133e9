#include "plugin-runtime/http/retry_after.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/text_cursor.h"
#include "plugin-runtime/base/time.h"

namespace dral::http {

namespace {

using base::IsDigit;
using base::TextCursor;
using std::chrono::system_clock;

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number of seconds larger than any that can be held counts as this many,
// as caches read an oversized delta-seconds; a pause far beyond any cap.
constexpr int64_t kLargestSeconds = int64_t{1} << 31;

struct DateTime {
  int32_t year = 0;
  int32_t month = 0;  // 0..11, as an index into kMonths
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

// "08:49:37"
bool TimeOfDay(TextCursor& in, DateTime& t) {
  return in.Digits(2, t.hour) && in.Literal(":") && in.Digits(2, t.minute) && in.Literal(":") && in.Digits(2, t.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool ImfFixdate(std::string_view text, DateTime& t) {
  TextCursor in(text);
  int32_t ignored = 0;
  return in.OneOf(kDays, ignored) && in.Literal(", ") && in.Digits(2, t.day) && in.Literal(" ") &&
         in.OneOf(kMonths, t.month) && in.Literal(" ") && in.Digits(4, t.year) && in.Literal(" ") && TimeOfDay(in, t) &&
         in.Literal(" GMT") && in.AtEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; the year is still two digits.
bool Rfc850Date(std::string_view text, DateTime& t) {
  TextCursor in(text);
  int32_t ignored = 0;
  return in.OneOf(kLongDays, ignored) && in.Literal(", ") && in.Digits(2, t.day) && in.Literal("-") &&
         in.OneOf(kMonths, t.month) && in.Literal("-") && in.Digits(2, t.year) && in.Literal(" ") && TimeOfDay(in, t) &&
         in.Literal(" GMT") && in.AtEnd();
}

// "Sun Nov  6 08:49:37 1994" (a day below 10 with a space or a zero before it)
bool AsctimeDate(std::string_view text, DateTime& t) {
  TextCursor in(text);
  int32_t ignored = 0;
  if (!in.OneOf(kDays, ignored) || !in.Literal(" ") || !in.OneOf(kMonths, t.month) || !in.Literal(" ")) return false;
  const bool day = in.Literal(" ") ? in.Digits(1, t.day) : in.Digits(2, t.day);
  return day && in.Literal(" ") && TimeOfDay(in, t) && in.Literal(" ") && in.Digits(4, t.year) && in.AtEnd();
}

// The point in time, or nullopt for fields out of range. A second of 60 (a
// leap second) is allowed and runs into the next minute. In whole seconds:
// the clock's own nanoseconds reach only to the year 2262.
std::optional<std::chrono::sys_seconds> PointOf(const DateTime& t) {
  if (t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
  return base::SecondsOf(
      {.year = t.year, .month = t.month + 1, .day = t.day, .hour = t.hour, .minute = t.minute, .second = t.second});
}

// The RFC 850 form's two-digit year: in the century of now, unless that
// lies more than 50 years ahead; then a century earlier.
int FullYear(int two_digits, system_clock::time_point now) {
  using namespace std::chrono;
  const int current = static_cast<int>(year_month_day(floor<days>(now)).year());
  int full = current - current % 100 + two_digits;
  if (full > current + 50) full -= 100;
  return full;
}

std::optional<system_clock::duration> Positive(system_clock::duration delay) {
  if (delay <= system_clock::duration::zero()) return std::nullopt;
  return delay;
}

}  // namespace

std::optional<system_clock::duration> ParseRetryAfter(std::string_view value, system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;

  if (IsDigit(value.front())) {
    int64_t seconds = 0;
    for (const char c : value) {
      if (!IsDigit(c)) return std::nullopt;
      seconds = std::min(seconds * 10 + (c - '0'), kLargestSeconds);
    }
    return Positive(std::chrono::seconds(seconds));
  }

  DateTime t;
  if (ImfFixdate(value, t) || AsctimeDate(value, t)) {
    // as read
  } else if (Rfc850Date(value, t)) {
    t.year = FullYear(t.year, now);
  } else {
    return std::nullopt;
  }
  const auto when = PointOf(t);
  if (!when) return std::nullopt;
  // Counted in seconds from the start of the current second, so that no
  // date overflows the clock's nanoseconds, then less the fraction of the
  // current second gone by.
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  const auto ahead = std::min<std::chrono::seconds>(*when - second, std::chrono::seconds(kLargestSeconds));
  if (ahead <= std::chrono::seconds::zero()) return std::nullopt;
  return Positive(ahead - (now - second));
}

}  // namespace dral::http
