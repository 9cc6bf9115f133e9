#include "plugin-runtime/log/internal/header.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace logging::internal {

void AppendTimestamp(std::string& out, std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) {
    // Only for times the calendar cannot hold; fall back to the epoch text.
    ::gmtime_r(&when, &local);
  }
  char buffer[64];
  const long offset = local.tm_gmtoff;
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (offset == 0) {
    buffer[n++] = 'Z';
  } else {
    const long minutes = std::labs(offset) / 60;
    n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                       minutes / 60, minutes % 60);
  }
  out.append(buffer, static_cast<size_t>(n));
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

}  // namespace logging::internal
