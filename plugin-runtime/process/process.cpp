#include "plugin-runtime/process/process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace dral::process {

namespace {

// Runs in place of throwing std::bad_alloc. No allocation, no clean-up of
// callers (their state is whatever the failed allocation left), and no
// abort: the message and the status are the ones of any abnormal stop.
[[noreturn]] void OutOfMemory() {
  static constexpr char kMessage[] = "fatal: out of memory\n";
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::_Exit(2);
}

}  // namespace

void Protect() {
  // The hard limit too, so that nothing later in the process can raise it.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__)
  // Also covers a core handler that ignores the size limit, and keeps other
  // processes of the user from reading this one's memory through ptrace.
  // Left out of sanitized builds: their leak checker reads the process
  // through ptrace itself.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  std::set_new_handler(OutOfMemory);
  // For the whole process and every descriptor, libcurl's sockets included:
  // a run must not die between the service's acceptance of a batch and the
  // delete of its rows because nobody reads its log lines any more. The
  // program starts no other program, so no child inherits the setting.
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace dral::process
