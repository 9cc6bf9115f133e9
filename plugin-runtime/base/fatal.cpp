/*
 * Ends the process through _Exit after flushing stdio, which _Exit itself need not do; the message
 * bypasses stdio and goes straight to the descriptor.
 */
#include "plugin-runtime/base/fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dral::base {

void ExitNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void FatalStop(std::string_view message, int status) {
  std::fflush(nullptr);
  char newline = '\n';
  const iovec parts[] = {{const_cast<char*>(message.data()), message.size()}, {&newline, 1}};
  (void)!::writev(STDERR_FILENO, parts, 2);
  std::_Exit(status);
}

}  // namespace dral::base
