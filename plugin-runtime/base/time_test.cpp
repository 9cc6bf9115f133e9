/*
 * Checks the time helpers with tables of named cases, each name printed when its case fails.
 * Instants are turned into civil time and compared as text, civil times are turned into instants
 * and once back again, and clamped addition is tried on both sides of the clock's end. Expected
 * instants are built from chrono's calendar literals, independently of the functions under test.
 */
#include "plugin-runtime/base/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "plugin-runtime/base/rfc3339.h"

namespace dral::base {
namespace {

using namespace std::chrono;

TEST(Time, CivilTimeAtShowsTheInstantOnTheOffsetsClock) {
  const sys_time<nanoseconds> instant = sys_days(2024y / 5 / 1) + 23h + 20min + 30s + 120ms;
  struct Case {
    const char* name;
    sys_time<nanoseconds> utc;
    int32_t offset_seconds;
    std::string want;
  };
  // The west offset is -34200 seconds, so 23:20:30 less 9:30 reads 13:50:30 on the same day. The
  // 1969 case has a negative count since the epoch and still has to show a positive fraction.
  const Case cases[] = {
      {"utc", instant, 0, "2024-05-01T23:20:30.12Z"},
      {"east, into the next day", instant, 7200, "2024-05-02T01:20:30.12+02:00"},
      {"west", instant, -(9 * 3600 + 1800), "2024-05-01T13:50:30.12-09:30"},
      {"before 1970", sys_days(1969y / 12 / 31) + 23h + 59min + 59s + 1ns, 0, "1969-12-31T23:59:59.000000001Z"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Comparing text covers the fields and the offset at once, but it also makes this test depend
    // on AppendRfc3339.
    AppendRfc3339(out, CivilTimeAt(c.utc, c.offset_seconds));
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Time, SecondsOfIsTheInstantTheClockShows) {
  struct Case {
    const char* name;
    CivilTime time;
    std::optional<sys_seconds> want;
  };
  // The fields are positional, in CivilTime's declaration order, ending with nanosecond and
  // offset_seconds. Day 287 is 256 + 31: narrowed to a byte before the range check, it would pass
  // as 31 January.
  const Case cases[] = {
      {"utc", {2024, 5, 1, 10, 20, 30, 0, 0}, sys_days(2024y / 5 / 1) + 10h + 20min + 30s},
      {"east of UTC", {2024, 5, 1, 1, 0, 0, 0, 7200}, sys_days(2024y / 4 / 30) + 23h},
      {"west of UTC", {2024, 12, 31, 23, 0, 0, 0, -3600}, sys_days(2025y / 1 / 1)},
      {"nanoseconds left out", {2024, 5, 1, 0, 0, 0, 999999999, 0}, sys_days(2024y / 5 / 1)},
      {"a leap second runs on", {2016, 12, 31, 23, 59, 60, 0, 0}, sys_days(2017y / 1 / 1)},
      {"before 1970", {1969, 12, 31, 23, 59, 59, 0, 0}, sys_seconds(-1s)},
      {"year 9999", {9999, 12, 31, 0, 0, 0, 0, 0}, sys_days(9999y / 12 / 31)},
      {"29 February of a leap year", {2000, 2, 29, 0, 0, 0, 0, 0}, sys_days(2000y / 2 / 29)},
      {"29 February of another", {1900, 2, 29, 0, 0, 0, 0, 0}, std::nullopt},
      {"31 April", {2024, 4, 31, 0, 0, 0, 0, 0}, std::nullopt},
      {"month 0", {2024, 0, 1, 0, 0, 0, 0, 0}, std::nullopt},
      {"month 13", {2024, 13, 1, 0, 0, 0, 0, 0}, std::nullopt},
      {"day 0", {2024, 1, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"negative month", {2024, -1, 1, 0, 0, 0, 0, 0}, std::nullopt},
      {"day 287 (a byte of 31)", {2024, 1, 287, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SecondsOf(c.time), c.want) << c.name;
  // And back: the instant shows the same clock reading.
  const CivilTime t{2024, 5, 1, 10, 20, 30, 0, -(9 * 3600 + 1800)};
  // Equality holds because t has zero nanoseconds, which SecondsOf would drop, and because the
  // same offset is passed back in.
  EXPECT_EQ(CivilTimeAt(*SecondsOf(t), t.offset_seconds), t);
}

TEST(Time, DaysInMonth) {
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  // 1900 divides by 100 but not by 400, so it is a common year; 2000 divides by 400 and is a leap
  // year.
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 4), 30);
  EXPECT_EQ(DaysInMonth(2024, 12), 31);
}

// A later point never wraps round to an earlier one.
TEST(Time, AddClampedStopsAtTheClocksEnd) {
  using Point = steady_clock::time_point;
  const Point max = Point::max();
  const Point now = steady_clock::now();
  struct Case {
    const char* name;
    Point from;
    nanoseconds d;
    Point want;
  };
  // With 5ns of room left, adding 5ns gives the same point by clamping as by plain addition, while
  // 6ns would overflow without the clamp.
  const Case cases[] = {
      {"ordinary", now, 2s, now + 2s},
      {"zero", now, 0ns, now},
      {"negative", now, -1s, now - 1s},
      {"forever", now, nanoseconds::max(), max},
      {"exactly to the end", Point(max - 5ns), 5ns, max},
      {"one past the end", Point(max - 5ns), 6ns, max},
      {"from the end", max, 1ns, max},
  };
  for (const Case& c : cases) EXPECT_EQ(AddClamped(c.from, c.d), c.want) << c.name;
  // A coarser clock: whole seconds.
  const sys_seconds last = sys_seconds::max();
  EXPECT_EQ(AddClamped(last - 10s, 11s), last);
  EXPECT_EQ(AddClamped(sys_seconds(100s), 20s), sys_seconds(120s));
}

}  // namespace
}  // namespace dral::base
