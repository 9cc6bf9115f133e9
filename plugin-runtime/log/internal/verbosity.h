// verbosity: putting the logger's threshold back as a new process has it,
// for the in-process test harness between two runs.
//
//   logging::internal::ResetVerbosity();
#pragma once

namespace dral::logging::internal {

// Gives the default logger the threshold a new process would take from the
// environment (DRAL_CLI_LOG_LEVEL, else 3). The log file's level limit stays
// where it is.
void ResetVerbosity();

}  // namespace dral::logging::internal
