// format: printf-style formatting for the logger's f-operations.
//
//   std::string s = logging::Sprintf("Status Code: %d of %q", 200, "batch");
//   // Status Code: 200 of "batch"
//
// Directives: %s and %v write the argument's plain text form (an error as
// its message, see Arg::Text), %d the same (a number as a decimal number),
// %q the text form in double quotes with backslash escapes (errors::Quote),
// %% a percent sign. Anything else after a percent sign, a trailing percent
// sign and a directive without an argument left are written as they stand;
// arguments without a directive are ignored.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "plugin-runtime/log/arg.h"

namespace dral::logging {

std::string FormatArgs(std::string_view format, std::span<const Arg> args);

template <typename... Ts>
std::string Sprintf(std::string_view format, const Ts&... args) {
  const std::array<Arg, sizeof...(Ts)> list{Arg(args)...};
  return FormatArgs(format, list);
}

}  // namespace dral::logging
