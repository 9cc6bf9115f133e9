// styling_decision: the rule behind IsTTYEnabled, free of the process's
// environment and streams so that every combination can be checked.
//
//   bool on = component::internal::WantsStyling(getenv("DRAL_CLI_NO_COLOR"),
//                                               getenv("NO_COLOR"), getenv("TERM"),
//                                               isatty(STDOUT_FILENO) == 1);
#pragma once

namespace dral::component::internal {

// Null pointers stand for unset variables.
bool WantsStyling(const char* dral_no_color, const char* no_color, const char* term,
                  bool stdout_is_terminal);

}  // namespace dral::component::internal
