#include "plugin-runtime/deadline/watchdog.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "plugin-runtime/base/time.h"

namespace dral::deadline {

namespace {

// Set once by main, before any watchdog exists.
constinit std::atomic<bool> watch_until_exit{false};

// Writes `message` to `fd` only when that cannot wait, else drops it. The
// descriptor is shared with the rest of the process (and perhaps with other
// processes), so O_NONBLOCK, a flag of the open file that every sharer
// would see, is not set on it. Instead:
//  - a socket takes send with MSG_DONTWAIT, which never waits;
//  - anything else is asked with poll first, and written only when ready.
//    A pipe is ready while it has a free buffer page, and a write of at
//    most PIPE_BUF bytes (this message) into it is then immediate and
//    whole. Only another writer taking that page between poll and write
//    (the main thread, blocked on the same pipe, woken by a reader that
//    then stops for good) could still make it wait. A terminal whose output
//    is stopped is not ready; a regular file or /dev/null always is.
// Only async-signal-safe calls: the other threads may be anywhere, inside
// the allocator or holding stdio's locks included.
void WriteWithoutWaiting(int fd, const char* message, size_t size) {
  if (::send(fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 || errno != ENOTSOCK) return;
  pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
  if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
  (void)!::write(fd, message, size);
}

}  // namespace

struct Watchdog::Watch {
  Deadline::Clock::time_point until;
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  bool until_exit = false;
};

Watchdog::Watchdog(const Deadline& deadline, std::chrono::nanoseconds grace) {
  const Deadline::Clock::time_point when = deadline.When();
  if (when == Deadline::Clock::time_point::max()) return;
  auto watch = std::make_unique<Watch>();
  watch->until = base::AddClamped(when, grace);
  watch->until_exit = watch_until_exit.load();
  // A thread of its own rather than a timer signal: nothing else in the
  // process (libcurl's resolver, sleeping SQLite busy handlers) can take or
  // block it.
  auto started = base::Thread::Start([w = watch.get()] { Run(*w); });
  if (!started) return;
  thread_ = std::move(*started);
  watch_ = std::move(watch);
}

Watchdog::~Watchdog() {
  if (!watch_) return;
  if (watch_->until_exit) {
    // The thread keeps the watch for the rest of the process; it is never
    // freed, and the process ends with the thread still waiting or by it.
    thread_.Detach();
    (void)watch_.release();
    return;
  }
  {
    std::lock_guard guard(watch_->mu);
    watch_->stopped = true;
  }
  watch_->cv.notify_one();
  thread_.Join();
}

void Watchdog::WatchUntilExit() { watch_until_exit.store(true); }

void Watchdog::Run(Watch& watch) {
  std::unique_lock guard(watch.mu);
  if (watch.cv.wait_until(guard, watch.until, [&] { return watch.stopped; })) return;
  static constexpr char kMessage[] = "Error: deadline exceeded\n";
  WriteWithoutWaiting(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::_Exit(1);
}

}  // namespace dral::deadline
