/*
 * Checks which errno StdoutFailure reports after a child points its standard output at /dev/full,
 * where writes fail with ENOSPC, or at /dev/null, where they succeed; the child's exit code
 * carries the verdict.
 */
#include "plugin-runtime/base/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace dral::base {
namespace {

// Each case runs in a child process: standard output and the failure kept
// are the process's own.
using StandardOutputDeathTest = ::testing::Test;

// The last write succeeds, so ENOSPC has to survive both a changed errno and a later success.
TEST_F(StandardOutputDeathTest, KeepsTheCauseOfTheFirstFailure) {
  EXPECT_EXIT(
      {
        ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        WriteStdout("an answer\n");
        // Calls in between overwrite errno.
        (void)::open("/nonexistent/x", O_RDONLY);
        ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
        WriteStdout("a later answer that gets there\n");
        std::_Exit(StdoutFailure() == ENOSPC ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// fputs can leave its text in stdio's buffer, where no write has failed yet, and WriteStdout is
// not called at all.
TEST_F(StandardOutputDeathTest, AWriteAroundItCountsToo) {
  EXPECT_EXIT(
      {
        ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        std::fputs("buffered, not yet written\n", stdout);
        std::_Exit(StdoutFailure() == ENOSPC ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StandardOutputDeathTest, NoFailureIsZero) {
  EXPECT_EXIT(
      {
        ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
        WriteStdout("an answer\n");
        std::_Exit(StdoutFailure());
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dral::base
