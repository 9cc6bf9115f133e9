// time: civil time (a date and a time of day on a clock at some offset from
// UTC) to and from the system clock's instants, and a point in time moved
// forward without overflowing its clock. rfc3339.h writes and reads civil
// time as text; text_cursor.h reads the digits of other time forms.
//
//   const base::CivilTime t{.year = 2024, .month = 5, .day = 1, .hour = 10, .offset_seconds = 7200};
//   base::SecondsOf(t);                        // 2024-05-01 08:00:00 UTC
//   base::CivilTimeAt(*base::SecondsOf(t));    // the same instant, as UTC: 08:00
//   base::AddClamped(steady_clock::now(), nanoseconds::max());   // the clock's last point
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace dral::base {

// A date and time of day as shown on a clock `offset_seconds` east of UTC.
struct CivilTime {
  int32_t year = 1;
  int32_t month = 1;  // 1..12
  int32_t day = 1;    // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t nanosecond = 0;
  int32_t offset_seconds = 0;
  bool operator==(const CivilTime&) const = default;
};

inline constexpr bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of `month` (1..12) of the Gregorian `year`.
inline constexpr int32_t DaysInMonth(int32_t year, int32_t month) {
  constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The date and time of day that the instant `utc` shows on a clock
// `offset_seconds` east of UTC, to the nanosecond.
CivilTime CivilTimeAt(std::chrono::sys_time<std::chrono::nanoseconds> utc, int32_t offset_seconds = 0);

// The instant that `t` shows, in whole seconds: its nanoseconds are left to
// the caller, who adds them in the precision it keeps (the clock's own
// nanoseconds reach only to the year 2262, a civil date to 9999 and
// beyond). nullopt for a date that does not exist (month 13, 31 February).
// The time of day is not checked, so that a reader can allow a leap second,
// which runs into the next minute.
std::optional<std::chrono::sys_seconds> SecondsOf(const CivilTime& t);

// `from + d`, or the last point of `from`'s clock where that lies beyond it:
// a deadline or a wait "forever" that cannot wrap round into the past. `d`
// is in the clock's unit or a finer one.
template <class TimePoint, class Rep, class Period>
TimePoint AddClamped(TimePoint from, std::chrono::duration<Rep, Period> d) {
  if (d >= TimePoint::max() - from) return TimePoint::max();
  return from + std::chrono::duration_cast<typename TimePoint::duration>(d);
}

}  // namespace dral::base
