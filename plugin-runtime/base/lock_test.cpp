#include "plugin-runtime/base/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/base/time.h"

namespace dral::base {
namespace {

using namespace std::chrono_literals;

// An open file description of its own on the file: locks of either span
// held through one are "another holder" to the others.
Fd OpenFile(const std::string& path) { return Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); }

struct SpanCase {
  const char* name;
  LockSpan span;
};

class LockTest : public ::testing::TestWithParam<SpanCase> {
 protected:
  testing::ScratchDir scratch_;
  const std::string path_ = scratch_.path() + "/locked";
};

TEST_P(LockTest, TryTellsHeldFromHeldByAnother) {
  const LockSpan span = GetParam().span;
  Fd first = OpenFile(path_);
  Fd second = OpenFile(path_);
  ASSERT_GE(first.get(), 0);
  ASSERT_GE(second.get(), 0);
  auto taken = TryLock(first.get(), span);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, Locked::kHeld);
  auto other = TryLock(second.get(), span);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, Locked::kByAnother);

  ASSERT_TRUE(Unlock(first.get(), span).has_value());
  other = TryLock(second.get(), span);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, Locked::kHeld);
}

TEST_P(LockTest, UntilEndsWithHeldByAnotherAndGivesTheFileUp) {
  const LockSpan span = GetParam().span;
  Fd holder = OpenFile(path_);
  ASSERT_EQ(TryLock(holder.get(), span).value(), Locked::kHeld);
  Fd waiter = OpenFile(path_);
  const auto started = std::chrono::steady_clock::now();
  auto taken = LockUntil(waiter, span, started + 30ms);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, Locked::kByAnother);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
  EXPECT_LT(waiter.get(), 0);  // the waiter thread owns it now

  // The abandoned waiter takes the lock when the holder lets go and drops
  // it at once (it closes its descriptor), so a later caller gets it.
  ASSERT_TRUE(Unlock(holder.get(), span).has_value());
  Fd later = OpenFile(path_);
  auto again = LockUntil(later, span, std::chrono::steady_clock::now() + 60s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, Locked::kHeld);
}

TEST_P(LockTest, UntilWaitsForTheHolderToLetGo) {
  const LockSpan span = GetParam().span;
  Fd holder = OpenFile(path_);
  ASSERT_EQ(TryLock(holder.get(), span).value(), Locked::kHeld);
  std::atomic<bool> released{false};
  std::thread letGo([&] {
    std::this_thread::sleep_for(50ms);
    released = true;
    (void)holder.Close();
  });
  Fd waiter = OpenFile(path_);
  auto taken = LockUntil(waiter, span, AddClamped(std::chrono::steady_clock::now(), std::chrono::nanoseconds::max()));
  letGo.join();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, Locked::kHeld);
  EXPECT_TRUE(released.load());
  EXPECT_GE(waiter.get(), 0);
}

TEST_P(LockTest, AFailedCallIsTheErrno) {
  auto taken = TryLock(-1, GetParam().span);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().step, LockFailure::Step::kLock);
  EXPECT_EQ(taken.error().error, EBADF);
}

INSTANTIATE_TEST_SUITE_P(Spans, LockTest,
                         ::testing::Values(SpanCase{"WholeFile", LockSpan::WholeFile()},
                                           SpanCase{"Byte", LockSpan::Byte((off_t{1} << 30) + (off_t{64} << 10))}),
                         [](const ::testing::TestParamInfo<SpanCase>& param) { return std::string(param.param.name); });

// The byte lock belongs to the open file: closing another descriptor of the
// same file, which drops the process's POSIX record locks on it, keeps it.
TEST(ByteLockTest, OutlivesTheCloseOfAnotherDescriptor) {
  testing::ScratchDir scratch;
  const std::string path = scratch.path() + "/db";
  const LockSpan span = LockSpan::Byte(4096);
  Fd locked = OpenFile(path);
  ASSERT_EQ(TryLock(locked.get(), span).value(), Locked::kHeld);
  (void)OpenFile(path).Close();
  Fd other = OpenFile(path);
  EXPECT_EQ(TryLock(other.get(), span).value(), Locked::kByAnother);
}

// Only a descriptor open for writing takes a byte lock.
TEST(ByteLockTest, NeedsADescriptorOpenForWriting) {
  testing::ScratchDir scratch;
  const std::string path = scratch.path() + "/db";
  (void)OpenFile(path).Close();
  Fd reading(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto taken = TryLock(reading.get(), LockSpan::Byte(4096));
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().error, EBADF);
}

}  // namespace
}  // namespace dral::base
