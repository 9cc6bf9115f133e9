// watchdog: the last resort behind a deadline. When the work that a deadline
// bounds is still running a grace period after it, the process ends, whatever
// it is doing at that moment.
//
//   auto d = deadline::Deadline::After(std::chrono::seconds(2));
//   const deadline::Watchdog watchdog(d);   // ends the process at d + 1 s
//   work(d);                                // checks d and normally returns in time
//   // leaving the scope stops the watchdog
//
// The deadline's own checks stop work between steps; a single step that
// runs long (one row of a crafted database, say) cannot see them. The
// watchdog then writes "Error: deadline exceeded" and a line break to
// standard error and ends the process at once with exit status 1: no
// clean-up runs, which leaves files in whatever state a crash would (the
// usage database stays consistent through its journal).
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "plugin-runtime/deadline/deadline.h"

namespace deadline {

class Watchdog {
 public:
  static constexpr std::chrono::seconds kGrace{1};

  // Watches the point in time of `deadline` (not its cancellation: the
  // owner stops the watchdog by destroying it). A deadline that never
  // passes is not watched. Should no thread be available, the process runs
  // on unwatched.
  explicit Watchdog(const Deadline& deadline, std::chrono::nanoseconds grace = kGrace);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // True while a thread watches.
  bool watching() const { return started_; }

 private:
  static void* Watch(void* self);

  Deadline::Clock::time_point until_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  bool started_ = false;
  pthread_t thread_{};
};

}  // namespace deadline
