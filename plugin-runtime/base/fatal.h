// fatal: the one way the program stops at once when it cannot go on.
//
//   if (!lock) base::FatalStop(errors::EscapeControls(reason), 2);  // message, status 2
//   base::ExitNow(1);                                               // no message of its own
//
// What was already printed is flushed; then the process ends with _Exit:
// no exit handlers and no static destructors run. That is the point: a
// destructor could race with a thread still blocked in a system call (the
// configuration lock's waiter), and the callers' own clean-up must not run
// on a state they could not finish. The message is written as it is given:
// a caller escapes outside text in it first.
#pragma once

#include <string_view>

namespace dral::base {

// Flushes the standard streams and ends the process with `status`.
[[noreturn]] void ExitNow(int status);

// Flushes the standard streams, writes `message` and a line break to
// standard error in one call (nothing allocated), then ends the process with
// `status`.
[[noreturn]] void FatalStop(std::string_view message, int status);

}  // namespace dral::base
