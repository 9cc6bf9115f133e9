// rfc3339: a point in time written as RFC 3339 text, the form of every time
// the program writes (log lines, the configuration file, uploaded rows,
// collect's wait record), and read back from it.
//
//   std::string text;
//   base::AppendRfc3339(text, {.year = 2024, .month = 5, .day = 1, .hour = 10, .minute = 20,
//                              .second = 30, .nanosecond = 120000000, .offset_seconds = 7200});
//   // "2024-05-01T10:20:30.12+02:00"
//   base::ParseRfc3339(text);   // the same CivilTime
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugin-runtime/base/time.h"

namespace dral::base {

// Appends "YYYY-MM-DDTHH:MM:SS", then a point and the fraction of the second
// without trailing zeros when there is one, then "Z" for offset zero or the
// offset as "+hh:mm" / "-hh:mm" (seconds of it dropped). Fields are written
// as printf's "%04d" and "%02d" write them: a year outside 0..9999 takes the
// digits it needs; callers that promise four digits check the range first.
void AppendRfc3339(std::string& out, const CivilTime& t);

// Reads "YYYY-MM-DDThh:mm:ss" (or a blank for the "T"), then an optional
// point and one to nine fraction digits, then the end, "Z", or an offset
// "+hh:mm" / "-hh:mm" (hours up to 23). Every field has exactly its digits
// and is checked against its range (month 13, hour 24, minute 60, second 60
// and 31 February fail); letters are upper case only. nullopt for any other
// text. One pass and no allocation: callers read nearly every time of a
// usage table with it.
std::optional<CivilTime> ParseRfc3339(std::string_view text);

}  // namespace dral::base
