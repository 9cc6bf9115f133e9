// time_text: reading the text of a DATE, DATETIME or TIMESTAMP column as a
// point in time.
//
//   database::ParseTimeText("2024-05-01 10:20:30");        // 10:20:30 UTC
//   database::ParseTimeText("2024-05-01T10:20:30+02:00");  // offset +02:00
//   database::ParseTimeText("2024-05-01Z");                // midnight UTC
//   database::ParseTimeText("yesterday");                  // nullopt: keep the text
//
// Accepted forms, first match of the whole text wins:
//  0. the long form with a zone, "2024-05-01 10:20:30.5 +0200 CEST", after
//     cutting everything from an "m=" that is not the first character and
//     trimming white space at both ends;
//  then, on the text as read less one trailing "Z":
//  1./2. date, blank or "T", time with seconds and optional fraction, offset
//        "+hh:mm";
//  3./4. the same without offset (UTC);
//  5./6. date, blank or "T", hours and minutes (UTC);
//  7.    the date alone (midnight UTC).
// A date is YYYY-MM-DD; a time h:mm:ss or hh:mm:ss with up to nine fraction
// digits after a point. Fields out of range (month 13, hour 24, 31 February)
// reject the form.
#pragma once

#include <optional>
#include <string_view>

#include "cmd/plugin/telemetry/database/value.h"

namespace database {

std::optional<Time> ParseTimeText(std::string_view text);

namespace internal {
// The same reading without the fast path for the canonical forms: what
// ParseTimeText must agree with on every text (its test compares the two).
std::optional<Time> ParseTimeTextInFull(std::string_view text);
}  // namespace internal

}  // namespace database
