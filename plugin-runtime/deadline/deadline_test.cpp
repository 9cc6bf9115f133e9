/*
 * Checks a Deadline at its edges: durations of zero or below, cancellation before the time has
 * come, and the end of the clock's range. No test sleeps.
 */
#include "plugin-runtime/deadline/deadline.h"

#include <gtest/gtest.h>

#include <limits>

namespace dral::deadline {
namespace {

using std::chrono::nanoseconds;

TEST(DeadlineTest, ZeroOrNegativeHasAlreadyPassed) {
  EXPECT_TRUE(Deadline::After(nanoseconds(0)).Expired());
  EXPECT_TRUE(Deadline::After(nanoseconds(-5)).Expired());
  EXPECT_EQ(Deadline::After(nanoseconds(-5)).Remaining(), nanoseconds(0));
}

TEST(DeadlineTest, FutureDeadlineUntilCancelled) {
  Deadline d = Deadline::After(std::chrono::seconds(60));
  EXPECT_FALSE(d.Expired());
  // Ten seconds of slack allow for the time that passes between the calls.
  EXPECT_GT(d.Remaining(), std::chrono::seconds(50));
  d.Cancel();
  EXPECT_TRUE(d.Expired());
  EXPECT_EQ(d.Remaining(), nanoseconds(0));
}

// Adding this duration to the current time would exceed the clock's range; clamping keeps the
// result in the future.
TEST(DeadlineTest, HugeDurationDoesNotOverflow) {
  Deadline d = Deadline::After(nanoseconds(std::numeric_limits<int64_t>::max()));
  EXPECT_FALSE(d.Expired());
  EXPECT_FALSE(Deadline::Never().Expired());
}

TEST(DeadlineTest, CauseNamesWhatStoppedTheWork) {
  EXPECT_STREQ(Deadline::After(nanoseconds(0)).Cause(), "deadline exceeded");
  // The passed time takes precedence over the cancellation.
  Deadline passed_and_cancelled = Deadline::After(nanoseconds(-1));
  passed_and_cancelled.Cancel();
  EXPECT_STREQ(passed_and_cancelled.Cause(), "deadline exceeded");
  Deadline cancelled = Deadline::After(std::chrono::seconds(60));
  cancelled.Cancel();
  EXPECT_STREQ(cancelled.Cause(), "canceled");
  // Its time point is the clock's maximum, so cancellation is what expires it.
  Deadline never = Deadline::Never();
  never.Cancel();
  EXPECT_STREQ(never.Cause(), "canceled");
}

}  // namespace
}  // namespace dral::deadline
