#include "plugin-runtime/base/standard_output.h"

#include <cerrno>
#include <cstdio>

namespace dral::base {
namespace {

// Written by the main thread only, like standard output itself.
constinit int first_failure = 0;

void Remember(int err) {
  if (first_failure == 0) first_failure = err != 0 ? err : EIO;
}

}  // namespace

void WriteStdout(std::string_view text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !written) Remember(errno);
}

int StdoutFailure() {
  errno = 0;
  if (std::fflush(stdout) != 0) Remember(errno);
  // A write that went around WriteStdout and failed on its own.
  if (std::ferror(stdout)) Remember(0);
  return first_failure;
}

}  // namespace dral::base
