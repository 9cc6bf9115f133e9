#include "plugin-runtime/deadline/watchdog.h"

#include <unistd.h>

#include <cstdlib>

namespace deadline {

Watchdog::Watchdog(const Deadline& deadline, std::chrono::nanoseconds grace) {
  const Deadline::Clock::time_point when = deadline.When();
  if (when == Deadline::Clock::time_point::max()) return;
  const auto step = std::chrono::duration_cast<Deadline::Clock::duration>(grace);
  // Clamp so that when + grace stays inside the clock's range.
  until_ = when > Deadline::Clock::time_point::max() - step ? Deadline::Clock::time_point::max() : when + step;
  // A thread of its own rather than a timer signal: nothing else in the
  // process (libcurl's resolver, sleeping SQLite busy handlers) can take or
  // block it. pthread_create instead of std::thread, whose failure throws.
  started_ = ::pthread_create(&thread_, nullptr, &Watchdog::Watch, this) == 0;
}

Watchdog::~Watchdog() {
  if (!started_) return;
  {
    std::lock_guard guard(mu_);
    stopped_ = true;
  }
  cv_.notify_one();
  ::pthread_join(thread_, nullptr);
}

void* Watchdog::Watch(void* self) {
  auto* watchdog = static_cast<Watchdog*>(self);
  std::unique_lock guard(watchdog->mu_);
  if (watchdog->cv_.wait_until(guard, watchdog->until_, [&] { return watchdog->stopped_; })) return nullptr;
  // Only async-signal-safe calls from here: the main thread may be anywhere,
  // inside the allocator included.
  static constexpr char kMessage[] = "Error: deadline exceeded\n";
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::_Exit(1);
}

}  // namespace deadline
