// styling_decision: the rule behind IsTTYEnabled, free of the process's
// environment and streams so that every combination can be checked.
//
//   bool on = component::internal::WantsStyling(base::GetEnvOrEmpty("DRAL_CLI_NO_COLOR"),
//                                               base::GetEnvOrEmpty("NO_COLOR"),
//                                               base::GetEnvOrEmpty("TERM"),
//                                               isatty(STDOUT_FILENO) == 1);
#pragma once

#include <string_view>

namespace dral::component::internal {

// The variables' values, "" for unset ones: for each of the three an empty
// value means what no value means.
bool WantsStyling(std::string_view dral_no_color, std::string_view no_color, std::string_view term,
                  bool stdout_is_terminal);

}  // namespace dral::component::internal
