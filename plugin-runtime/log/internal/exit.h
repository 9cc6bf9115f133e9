// exit: how the logging module ends the process (Fatal, unreachable log files).
//
//   logging::internal::ExitProcess(1);
#pragma once

namespace logging::internal {

// Flushes the standard streams and ends the process with `status` at once,
// without running exit handlers or static destructors.
[[noreturn]] void ExitProcess(int status);

}  // namespace logging::internal
