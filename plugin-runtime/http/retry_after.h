// retry_after: the value of an answer's Retry-After header as a pause. A
// service that turns a request away for now (429 Too Many Requests, 503
// Service Unavailable) says with it how long the client should leave it
// alone: a number of seconds, or an HTTP date.
//
//   const auto now = std::chrono::system_clock::now();
//   http::ParseRetryAfter("120", now);                            // 120 s
//   http::ParseRetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", now);  // that date minus now, if ahead
//   http::ParseRetryAfter("soon", now);                           // nullopt
//
// Accepted forms, after spaces and tabs at both ends are cut:
//  - delta-seconds: ASCII digits only (no sign, no point); a number too large
//    to hold counts as 2^31 seconds, as caches treat such a value;
//  - IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT";
//  - the obsolete RFC 850 form: "Sunday, 06-Nov-94 08:49:37 GMT", whose
//    two-digit year is the latest one not more than 50 years ahead of now;
//  - the asctime form: "Sun Nov  6 08:49:37 1994".
// Names of days and months and "GMT" are matched in their exact letter case;
// the day name is not checked against the date. Fields out of range (31
// April, hour 24) make the value malformed.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace dral::http {

// How long to wait from `now`: always positive. nullopt for a malformed
// value, and for one that asks for no pause at all ("0", a date not after
// now).
std::optional<std::chrono::system_clock::duration> ParseRetryAfter(std::string_view value,
                                                                   std::chrono::system_clock::time_point now);

}  // namespace dral::http
