#include "plugin-runtime/base/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "plugin-runtime/base/thread.h"

namespace dral::base {
namespace {

// The byte of a span, for fcntl: `type` F_WRLCK to lock, F_UNLCK to unlock.
struct flock ByteOf(LockSpan span, short type) {
  struct flock byte = {};
  byte.l_type = type;
  byte.l_whence = SEEK_SET;
  byte.l_start = span.offset();
  byte.l_len = 1;
  return byte;
}

// One lock call, again after a signal interrupted it.
int LockCall(int fd, LockSpan span, bool wait) {
  int rc;
  do {
    if (span.whole_file()) {
      rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } else {
      struct flock byte = ByteOf(span, F_WRLCK);
      rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &byte);
    }
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Whether the errno of a lock call that does not wait says "held by another":
// flock answers EWOULDBLOCK, fcntl EAGAIN or EACCES.
bool HeldElsewhere(int err) { return err == EWOULDBLOCK || err == EAGAIN || err == EACCES; }

// What the caller and the waiter thread share. Whoever decides under `mu`
// first owns the descriptor: the caller once `done` is set, the waiter once
// `cancelled` is set. Deciding under one mutex is the hand-over: the waiter
// never gives a lock to a caller that has already given up.
struct Handoff {
  std::mutex mu;
  std::condition_variable cv;
  int fd = -1;
  LockSpan span = LockSpan::WholeFile();
  bool done = false;
  bool cancelled = false;
  int error = 0;  // errno of the blocking lock call, 0 on success
};

void WaitForLock(Handoff& h) {
  // The one blocking lock call. A signal that interrupts it is no outcome.
  const int err = LockCall(h.fd, h.span, true);
  std::unique_lock guard(h.mu);
  if (h.cancelled) {
    // Closing the descriptor drops a lock it got meanwhile, of either kind.
    ::close(h.fd);
    return;
  }
  h.error = err;
  h.done = true;
  guard.unlock();
  h.cv.notify_one();
}

}  // namespace

std::expected<Locked, LockFailure> TryLock(int fd, LockSpan span) {
  const int err = LockCall(fd, span, false);
  if (err == 0) return Locked::kHeld;
  if (HeldElsewhere(err)) return Locked::kByAnother;
  return std::unexpected(LockFailure{LockFailure::Step::kLock, err});
}

std::expected<Locked, LockFailure> LockUntil(Fd& file, LockSpan span, std::chrono::steady_clock::time_point until) {
  // A free lock is taken at once, without a waiter thread, whatever time
  // is left.
  auto taken = TryLock(file.get(), span);
  if (!taken || *taken == Locked::kHeld) return taken;

  // The waiter uses the descriptor until it sets `done` or sees `cancelled`;
  // `file` keeps it for the caller unless the caller gives up first.
  auto handoff = std::make_shared<Handoff>();
  handoff->fd = file.get();
  handoff->span = span;
  // The waiter is let go: it may still be blocked in the lock call when the
  // caller gives up, and its share of the hand-over keeps that alive
  // meanwhile.
  auto waiter = Thread::Start([handoff] { WaitForLock(*handoff); });
  if (!waiter) return std::unexpected(LockFailure{LockFailure::Step::kStartWaiter, waiter.error()});
  waiter->Detach();

  std::unique_lock guard(handoff->mu);
  if (!handoff->cv.wait_until(guard, until, [&] { return handoff->done; })) {
    handoff->cancelled = true;  // the waiter now owns the descriptor
    (void)file.Release();
    return Locked::kByAnother;
  }
  if (handoff->error != 0) return std::unexpected(LockFailure{LockFailure::Step::kLock, handoff->error});
  return Locked::kHeld;
}

std::expected<void, int> Unlock(int fd, LockSpan span) {
  int rc;
  if (span.whole_file()) {
    rc = ::flock(fd, LOCK_UN);
  } else {
    struct flock byte = ByteOf(span, F_UNLCK);
    rc = ::fcntl(fd, F_OFD_SETLK, &byte);
  }
  if (rc != 0) return std::unexpected(errno);
  return {};
}

}  // namespace dral::base
