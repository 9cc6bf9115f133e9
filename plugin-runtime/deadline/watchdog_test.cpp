#include "plugin-runtime/deadline/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace deadline {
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
}  // namespace deadline
