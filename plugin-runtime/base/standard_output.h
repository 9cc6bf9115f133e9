// standard_output: the one way the program writes to standard output, and
// whether all of it got there.
//
//   base::WriteStdout("You have OPTED IN ...\n");
//   ...
//   if (const int err = base::StdoutFailure()) {
//     // "Error: write /dev/stdout: " + base::ErrnoText(err), and status 1
//   }
//
// A command's answer goes to standard output. When it cannot be written (a
// full disk, /dev/full, a reader that went away) the command has failed, as
// for any command-line tool, and the program checks that once, before it
// returns its exit status. stdio keeps only that a write failed, and a later
// call may overwrite errno, so the cause of the first failure is kept here.
#pragma once

#include <string_view>

namespace dral::base {

// Writes `text` to the process's standard output, flushed at once so that it
// keeps its place among lines written to standard error. A failure is
// remembered for StdoutFailure, not reported.
void WriteStdout(std::string_view text);

// Flushes standard output; then the errno value of the first write to it that
// failed (EIO when the cause is unknown), or 0 when every write got there.
int StdoutFailure();

}  // namespace dral::base
