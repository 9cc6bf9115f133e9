#include "plugin-runtime/base/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace dral::base {
namespace {

TEST(Rfc3339, WritesEveryField) {
  struct Case {
    const char* name;
    CivilTime time;
    std::string want;
  };
  const Case cases[] = {
      {"utc", {2024, 5, 1, 10, 20, 30, 0, 0}, "2024-05-01T10:20:30Z"},
      {"offset", {2024, 5, 1, 10, 20, 30, 0, 7200}, "2024-05-01T10:20:30+02:00"},
      {"negative offset", {2024, 5, 1, 10, 20, 30, 0, -(9 * 3600 + 1800)}, "2024-05-01T10:20:30-09:30"},
      {"offset with seconds", {2024, 5, 1, 0, 0, 0, 0, 5 * 3600 + 30 * 60 + 59}, "2024-05-01T00:00:00+05:30"},
      {"offset under a minute", {2024, 5, 1, 0, 0, 0, 0, -30}, "2024-05-01T00:00:00-00:00"},
      {"offset of a day or more", {2024, 5, 1, 0, 0, 0, 0, 100 * 3600}, "2024-05-01T00:00:00+100:00"},
      {"fraction", {2024, 5, 1, 10, 20, 30, 120000000, 0}, "2024-05-01T10:20:30.12Z"},
      {"nanoseconds", {2024, 5, 1, 10, 20, 30, 1, 0}, "2024-05-01T10:20:30.000000001Z"},
      {"all nine digits", {2024, 5, 1, 10, 20, 30, 999999999, 0}, "2024-05-01T10:20:30.999999999Z"},
      {"year 0", {0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01T00:00:00Z"},
      {"year 9999", {9999, 12, 31, 23, 59, 59, 0, 0}, "9999-12-31T23:59:59Z"},
      {"a leap second", {2016, 12, 31, 23, 59, 60, 0, 0}, "2016-12-31T23:59:60Z"},
      // Outside four digits the year is written as "%04d" writes it.
      {"year 12345", {12345, 1, 1, 0, 0, 0, 0, 0}, "12345-01-01T00:00:00Z"},
      {"year -5", {-5, 1, 1, 0, 0, 0, 0, 0}, "-005-01-01T00:00:00Z"},
      {"year -12345", {-12345, 1, 1, 0, 0, 0, 0, 0}, "-12345-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    std::string out = "before ";
    AppendRfc3339(out, c.time);
    EXPECT_EQ(out, "before " + c.want) << c.name;
  }
}

TEST(Rfc3339, CivilTimeAtShowsTheInstantOnTheOffsetsClock) {
  using namespace std::chrono;
  const sys_time<nanoseconds> instant = sys_days(2024y / 5 / 1) + 23h + 20min + 30s + 120ms;
  struct Case {
    const char* name;
    sys_time<nanoseconds> utc;
    int32_t offset_seconds;
    std::string want;
  };
  const Case cases[] = {
      {"utc", instant, 0, "2024-05-01T23:20:30.12Z"},
      {"east, into the next day", instant, 7200, "2024-05-02T01:20:30.12+02:00"},
      {"west", instant, -(9 * 3600 + 1800), "2024-05-01T13:50:30.12-09:30"},
      {"before 1970", sys_days(1969y / 12 / 31) + 23h + 59min + 59s + 1ns, 0, "1969-12-31T23:59:59.000000001Z"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendRfc3339(out, CivilTimeAt(c.utc, c.offset_seconds));
    EXPECT_EQ(out, c.want) << c.name;
  }
}

}  // namespace
}  // namespace dral::base
