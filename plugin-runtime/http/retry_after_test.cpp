#include "plugin-runtime/http/retry_after.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dral::http {
namespace {

using namespace std::chrono;

// Seven seconds before the examples' "Sun, 06 Nov 1994 08:49:37 GMT".
const system_clock::time_point kNow = sys_days(1994y / November / 6) + 8h + 49min + 30s;

std::string Shown(const std::optional<system_clock::duration>& delay) {
  if (!delay) return "none";
  return std::to_string(duration_cast<milliseconds>(*delay).count()) + " ms";
}

TEST(RetryAfter, FormsOfTheValue) {
  struct Case {
    const char* value;
    std::optional<system_clock::duration> delay;
  };
  const Case cases[] = {
      // delta-seconds
      {"120", 120s},
      {" \t120 \t", 120s},
      {"007", 7s},
      {"1", 1s},
      {"0", std::nullopt},  // no pause asked for
      {"000", std::nullopt},
      // Too large to hold: as caches read it, 2^31 seconds.
      {"2147483648", seconds(int64_t{1} << 31)},
      {"2147483649", seconds(int64_t{1} << 31)},
      {"99999999999999999999999999999999", seconds(int64_t{1} << 31)},
      // Not a number of seconds.
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"5.5", std::nullopt},
      {"5s", std::nullopt},
      {"5 5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"soon", std::nullopt},
      {"5\r\n", std::nullopt},
      // Digits that are not ASCII: Arabic-Indic, fullwidth, superscript.
      {"\xd9\xa1\xd9\xa2\xd9\xa0", std::nullopt},
      {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x90", std::nullopt},
      {"\xc2\xb2", std::nullopt},
      {"1\xef\xbc\x90", std::nullopt},
      // The three forms of an HTTP date.
      {"Sun, 06 Nov 1994 08:49:37 GMT", 7s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 7s},
      {"Sun Nov  6 08:49:37 1994", 7s},
      {"Sun Nov 06 08:49:37 1994", 7s},
      {"Tue, 08 Nov 1994 08:49:30 GMT", 48h},
      {"Mon, 07 Nov 1994 00:00:00 GMT", 15h + 10min + 30s},
      // The day name is not checked against the date.
      {"Fri, 06 Nov 1994 08:49:37 GMT", 7s},
      // A leap second runs into the next minute.
      {"Sun, 06 Nov 1994 08:49:60 GMT", 30s},
      {"Thu, 29 Feb 1996 08:49:30 GMT", sys_days(1996y / February / 29) - sys_days(1994y / November / 6)},
      // Far ahead: not capped below 2^31 seconds (about 68 years).
      {"Wed, 01 Jan 2020 00:00:00 GMT", sys_days(2020y / January / 1) - kNow},
      {"Fri, 31 Dec 9999 23:59:59 GMT", seconds(int64_t{1} << 31)},
      // Now or in the past: no pause.
      {"Sun, 06 Nov 1994 08:49:30 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:29 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:29 GMT", std::nullopt},
      {"Sun Nov  6 08:49:29 1994", std::nullopt},
      {"Thu, 01 Jan 1970 00:00:00 GMT", std::nullopt},
      {"Mon, 01 Jan 0001 00:00:00 GMT", std::nullopt},  // before the clock's nanoseconds reach
      // Malformed dates.
      {"sun, 06 nov 1994 08:49:37 gmt", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun,  06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
      {"Wed, 29 Feb 1995 08:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"Sun, 06 Nux 1994 08:49:37 GMT", std::nullopt},
      {"Sun, \xef\xbc\x90\x36 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT, 60", std::nullopt},  // two headers, combined
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(ParseRetryAfter(c.value, kNow)), Shown(c.delay)) << '"' << c.value << '"';
  }
}

// A two-digit year is the latest one not more than 50 years ahead.
TEST(RetryAfter, TwoDigitYearsOfTheObsoleteForm) {
  const system_clock::time_point now = sys_days(2026y / December / 17);
  struct Case {
    const char* value;
    std::optional<system_clock::duration> delay;
  };
  const Case cases[] = {
      {"Friday, 18-Dec-26 00:00:00 GMT", 24h},
      {"Thursday, 17-Dec-76 00:00:00 GMT", sys_days(2076y / December / 17) - now},
      {"Friday, 01-Jan-77 00:00:00 GMT", std::nullopt},  // 1977
      {"Sunday, 01-Jan-99 00:00:00 GMT", std::nullopt},  // 1999
      {"Thursday, 16-Dec-26 00:00:00 GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(ParseRetryAfter(c.value, now)), Shown(c.delay)) << '"' << c.value << '"';
  }
}

// Delays are measured from now to the second's start, whatever the fraction
// of the current second.
TEST(RetryAfter, DatesAreMeasuredFromNowExactly) {
  EXPECT_EQ(Shown(ParseRetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", kNow + 250ms)), Shown(6750ms));
}

}  // namespace
}  // namespace dral::http
