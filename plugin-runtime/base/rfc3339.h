// rfc3339: a point in time written as RFC 3339 text, the form of every time
// the program writes (log lines, the configuration file, uploaded rows).
//
//   std::string text;
//   base::AppendRfc3339(text, {.year = 2024, .month = 5, .day = 1, .hour = 10, .minute = 20,
//                              .second = 30, .nanosecond = 120000000, .offset_seconds = 7200});
//   // "2024-05-01T10:20:30.12+02:00"
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dral::base {

// A date and time of day as shown on a clock `offset_seconds` east of UTC.
struct CivilTime {
  int32_t year = 1;
  int32_t month = 1;   // 1..12
  int32_t day = 1;     // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t nanosecond = 0;
  int32_t offset_seconds = 0;
  bool operator==(const CivilTime&) const = default;
};

// Appends "YYYY-MM-DDTHH:MM:SS", then a point and the fraction of the second
// without trailing zeros when there is one, then "Z" for offset zero or the
// offset as "+hh:mm" / "-hh:mm" (seconds of it dropped). Fields are written
// as printf's "%04d" and "%02d" write them: a year outside 0..9999 takes the
// digits it needs; callers that promise four digits check the range first.
void AppendRfc3339(std::string& out, const CivilTime& t);

// The date and time of day that the instant `utc` shows on a clock
// `offset_seconds` east of UTC, to the nanosecond.
CivilTime CivilTimeAt(std::chrono::sys_time<std::chrono::nanoseconds> utc, int32_t offset_seconds = 0);

}  // namespace dral::base
