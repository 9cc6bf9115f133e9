/*
 * Exercises the ownership rules of a started thread: the work runs elsewhere, the handle waits for
 * it when destroyed or assigned over, and detaching gives that up. The work borrows locals by
 * reference where a join comes before they die, while the detached case shares ownership instead.
 * The last test passes in a create function that refuses, so its work is never run.
 */
#include "plugin-runtime/base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>

namespace dral::base {
namespace {

TEST(Thread, RunsTheWorkOnAnotherThreadAndJoinWaitsForIt) {
  const pthread_t caller = ::pthread_self();
  std::atomic<bool> done{false};
  // Needs no atomic: it is read after Join, which orders the worker's write before that read.
  bool other_thread = false;
  auto started = Thread::Start([&] {
    other_thread = ::pthread_equal(::pthread_self(), caller) == 0;
    done = true;
  });
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(started->joinable());
  started->Join();
  EXPECT_FALSE(started->joinable());
  EXPECT_TRUE(done);
  EXPECT_TRUE(other_thread);
  started->Join();  // a second join has nothing to wait for
}

TEST(Thread, TheOwnerJoinsWhenItGoesAndAMoveHandsTheThreadOver) {
  std::atomic<int> runs{0};
  {
    Thread outer;
    EXPECT_FALSE(outer.joinable());
    {
      auto started = Thread::Start([&] { ++runs; });
      ASSERT_TRUE(started.has_value());
      outer = std::move(*started);
      EXPECT_FALSE(started->joinable());
    }
    EXPECT_TRUE(outer.joinable());
    // Assigning over a running thread joins it first.
    auto second = Thread::Start([&] { ++runs; });
    ASSERT_TRUE(second.has_value());
    outer = std::move(*second);
  }
  // No further wait is needed: the move assignment joined the first thread and outer's destructor
  // the second.
  EXPECT_EQ(runs, 2);
}

TEST(Thread, ADetachedThreadRunsOnAlone) {
  // Shared, because a detached worker could still be using the promise after this test returns.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> ended = finished->get_future();
  auto started = Thread::Start([finished] { finished->set_value(); });
  ASSERT_TRUE(started.has_value());
  started->Detach();
  EXPECT_FALSE(started->joinable());
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Thread, AStartThatFailsReturnsItsErrnoAndDropsTheWorkUnrun) {
  auto kept = std::make_shared<int>(0);
  bool ran = false;
  auto refuse = +[](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  auto started = internal::StartThread(refuse, [kept, &ran] { ran = true; });
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), EAGAIN);
  EXPECT_FALSE(ran);
  EXPECT_EQ(kept.use_count(), 1);  // the work, and what it held, is gone
}

}  // namespace
}  // namespace dral::base
