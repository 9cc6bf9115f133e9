// deadline: a point in time after which work is abandoned, plus cancellation.
//
// `collect` makes one deadline and passes it by reference through every call
// of a drain: database statements and the HTTP exchange check it and fail once
// it has passed or has been cancelled.
//
//   deadline::Deadline d = deadline::Deadline::After(std::chrono::seconds(2));
//   while (!d.Expired()) { ... }
//   d.Cancel();   // released: everything still waiting on it stops
//   return errors::New(d.Cause());   // "deadline exceeded" or "canceled"
//
// A duration of zero or below gives a deadline that has already passed.
#pragma once

#include <atomic>
#include <chrono>

#include "plugin-runtime/base/time.h"

namespace dral::deadline {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline After(std::chrono::nanoseconds duration) {
    return Deadline(base::AddClamped(Clock::now(), duration));
  }
  static Deadline Never() { return Deadline(Clock::time_point::max()); }

  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  Deadline(Deadline&& other) noexcept : when_(other.when_), cancelled_(other.cancelled_.load()) {}

  Clock::time_point When() const { return when_; }

  // True once the point in time has passed or Cancel was called.
  bool Expired() const { return cancelled_.load(std::memory_order_relaxed) || Clock::now() >= when_; }

  // Time left, zero once expired.
  std::chrono::nanoseconds Remaining() const {
    if (Expired()) return std::chrono::nanoseconds(0);
    if (when_ == Clock::time_point::max()) return std::chrono::nanoseconds::max();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when_ - Clock::now());
  }

  // Safe to call from any thread.
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }

  // Whether the point in time has passed (an expired deadline that has not
  // is a cancelled one).
  bool Passed() const { return Clock::now() >= when_; }

  // Why work under an expired deadline stopped, as failures report it:
  // "deadline exceeded" once the point in time has passed (cancelled or
  // not), else "canceled".
  const char* Cause() const { return Passed() ? "deadline exceeded" : "canceled"; }

 private:
  explicit Deadline(Clock::time_point when) : when_(when) {}

  Clock::time_point when_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace dral::deadline
