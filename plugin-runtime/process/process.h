// process: protections the whole process takes once, when it starts.
//
//   int main(int argc, char** argv) {
//     process::Protect();
//     ...
//   }
//
// The program reads the client configuration, and with it the user's access
// and refresh tokens, into memory. A core file would carry them to disk, so
// the process makes none. And running out of memory ends the process with a
// message and exit status 2, never with an abort (which would otherwise be
// the way a failed allocation in C++ ends a program). A reader that went
// away (`collect 2>&1 | head -n 4`, a peer that closed its socket) never
// kills the process either: its writes fail with EPIPE instead, which the
// log lines ignore and an upload reports as a failed exchange.
#pragma once

namespace dral::process {

// Core files off for good (soft and hard limit 0) and the process marked
// not dumpable; a failed allocation prints "fatal: out of memory" on
// standard error and ends the process with status 2; SIGPIPE ignored.
void Protect();

}  // namespace dral::process
