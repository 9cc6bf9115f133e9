#include "plugin-runtime/deadline/watchdog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace dral::deadline {
namespace {

using namespace std::chrono_literals;

using WatchdogDeathTest = ::testing::Test;

TEST_F(WatchdogDeathTest, EndsTheProcessAfterTheGrace) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        const Deadline d = Deadline::After(100ms);
        const Watchdog watchdog(d, 200ms);
        // A step that never looks at the deadline.
        std::this_thread::sleep_for(60s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^Error: deadline exceeded\n$");
  // Well before the step would have ended; generous for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// Standard error on a pipe that nobody reads and that is full already.
void StderrOnAFullPipe() {
  int ends[2];
  if (::pipe(ends) != 0) std::exit(3);
  // Filled without waiting through our own end; the descriptor that stands
  // in for standard error blocks as an inherited one would.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string page(4096, 'x');
  while (::write(ends[1], page.data(), page.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  ::dup2(ends[1], STDERR_FILENO);
}

TEST_F(WatchdogDeathTest, NeverWaitsForStandardError) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        StderrOnAFullPipe();
        const Deadline d = Deadline::After(100ms);
        const Watchdog watchdog(d, 200ms);
        // The main thread blocks writing a log line, as forever as the pipe.
        (void)!::write(STDERR_FILENO, "a log line\n", 11);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(WatchdogDeathTest, WatchesUntilExitOnceAsked) {
  EXPECT_EXIT(
      {
        Watchdog::WatchUntilExit();
        {
          const Deadline d = Deadline::After(100ms);
          const Watchdog watchdog(d, 200ms);
        }
        // The watched work returned; what follows it still ends in time.
        std::this_thread::sleep_for(60s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^Error: deadline exceeded\n$");
}

TEST(WatchdogTest, StopsWhenDestroyedInTime) {
  const Deadline d = Deadline::After(50ms);
  {
    const Watchdog watchdog(d, 50ms);
    EXPECT_TRUE(watchdog.watching());
  }
  // This process would have ended by now.
  std::this_thread::sleep_for(300ms);
  SUCCEED();
}

TEST(WatchdogTest, DeadlineThatNeverPassesIsNotWatched) {
  const Deadline never = Deadline::Never();
  const Watchdog watchdog(never);
  EXPECT_FALSE(watchdog.watching());

  // Close to the end of the clock's range, the grace is clamped.
  const Deadline far = Deadline::After(std::chrono::nanoseconds::max());
  const Watchdog far_watchdog(far, 1h);
  EXPECT_EQ(far_watchdog.watching(), far.When() != Deadline::Clock::time_point::max());
}

}  // namespace
}  // namespace dral::deadline
