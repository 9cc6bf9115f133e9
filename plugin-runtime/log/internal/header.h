// header: the timestamp header in front of a log line.
//
//   std::string h = logging::internal::Header(false, 0, std::source_location::current());
//   // "2025-03-01T10:20:30+01:00 "
#pragma once

#include <cstdint>
#include <ctime>
#include <source_location>
#include <string>

namespace dral::logging::internal {

// RFC 3339 local time to the second: 2025-03-01T10:20:30+01:00, or ...Z when
// the local offset is zero.
void AppendTimestamp(std::string& out, std::time_t when);

// The time text and a space; with `showCaller` also "[file:line] " naming
// `where` (file name after the last "/"). A call site `callDepth` levels
// further up cannot be known from a source location, so any depth above 0
// names "???" and line 1.
std::string Header(bool showCaller, int64_t callDepth, const std::source_location& where);
std::string Header(bool showCaller, int64_t callDepth, const std::source_location& where, std::time_t now);

}  // namespace dral::logging::internal
