/*
 * Builds the start of a log line: the local time, then on request the source position in brackets.
 * The overload without a time reads the clock and passes it on. Given a fixed time and time zone,
 * the other one gives a repeatable result.
 */
#include "plugin-runtime/log/internal/header.h"

#include <string_view>

#include "plugin-runtime/base/rfc3339.h"

namespace dral::logging::internal {

void AppendTimestamp(std::string& out, std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) {
    // Only for times the calendar cannot hold; fall back to the epoch text.
    ::gmtime_r(&when, &local);
  }
  // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  base::AppendRfc3339(out, {.year = local.tm_year + 1900,
                            .month = local.tm_mon + 1,
                            .day = local.tm_mday,
                            .hour = local.tm_hour,
                            .minute = local.tm_min,
                            .second = local.tm_sec,
                            .offset_seconds = static_cast<int32_t>(local.tm_gmtoff)});
}

std::string Header(bool showCaller, int64_t callDepth, const std::source_location& where, std::time_t now) {
  std::string out;
  out.reserve(40);
  AppendTimestamp(out, now);
  out += ' ';
  if (showCaller) {
    std::string_view file = "???";
    unsigned line = 1;
    if (callDepth == 0 && where.file_name() != nullptr && *where.file_name() != '\0') {
      file = where.file_name();
      // "src/log/a.cpp" becomes "a.cpp"; a name without a slash stays whole.
      if (const size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
      line = static_cast<unsigned>(where.line());
    }
    out += '[';
    out += file;
    out += ':';
    out += std::to_string(line);
    out += "] ";
  }
  return out;
}

std::string Header(bool showCaller, int64_t callDepth, const std::source_location& where) {
  return Header(showCaller, callDepth, where, std::time(nullptr));
}

}  // namespace dral::logging::internal
