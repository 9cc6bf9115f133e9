#include "plugin-runtime/process/process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <new>

namespace dral::process {
namespace {

// Each check runs in a child process: the protections are for good.
using ProcessDeathTest = ::testing::Test;

// Sanitized builds stay dumpable for their leak checker.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMadeUndumpable = false;
#else
constexpr bool kMadeUndumpable = true;
#endif

TEST_F(ProcessDeathTest, NoCoreFiles) {
  EXPECT_EXIT(
      {
        Protect();
        rlimit core;
        const bool off = ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
        const bool undumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        std::exit(off && undumpable == kMadeUndumpable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessDeathTest, OutOfMemoryEndsWithStatusTwo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports an impossible allocation itself";
#endif
  EXPECT_EXIT(
      {
        Protect();
        // An allocation no machine can satisfy.
        void* p = ::operator new(static_cast<std::size_t>(-1) / 2);
        ::operator delete(p);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "^fatal: out of memory\n$");
}

TEST_F(ProcessDeathTest, AWriteNobodyReadsFailsInsteadOfKilling) {
  EXPECT_EXIT(
      {
        Protect();
        int ends[2];
        if (::pipe(ends) != 0) std::exit(3);
        ::close(ends[0]);
        // Without the protection SIGPIPE ends the process here.
        const bool failed = ::write(ends[1], "x", 1) == -1 && errno == EPIPE;
        std::exit(failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dral::process
