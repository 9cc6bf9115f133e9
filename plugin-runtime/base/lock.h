// lock: one exclusive lock on an open file, taken at once ("try") or with a
// wait that ends at a point in time ("until"). The answer says whether the
// lock is now held or another holder keeps it; only a failed system call is
// a failure.
//
//   base::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//   auto taken = base::LockUntil(file, base::LockSpan::WholeFile(), steady_clock::now() + 600s);
//   if (!taken) ...                                   // taken.error(): the step and its errno
//   else if (*taken == base::Locked::kByAnother) ...  // the wait ended first; `file` is given up
//   ...                                               // held until Unlock or the descriptor closes
//
// Two spans, for the two kinds of lock the program takes:
//  - the whole file, with flock: the lock other programs that share the file
//    (the host tool's configuration lock) take too;
//  - one byte, with an open-file-description lock (F_OFD_SETLK): it belongs to
//    the open file, so closing another descriptor of the same file does not
//    drop it (it does drop POSIX record locks), and it needs a descriptor
//    opened for writing.
// The failure is the errno, as everywhere in base: the caller names the file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>

#include "plugin-runtime/base/fd.h"

namespace dral::base {

// What a lock covers.
class LockSpan {
 public:
  static LockSpan WholeFile() { return LockSpan(-1); }
  // The byte at `offset`, which must be 0 or more.
  static LockSpan Byte(off_t offset) { return LockSpan(offset); }

  bool whole_file() const { return offset_ < 0; }
  off_t offset() const { return offset_; }

 private:
  explicit LockSpan(off_t offset) : offset_(offset) {}
  off_t offset_;
};

// Whether the caller holds the lock now.
enum class Locked : uint8_t {
  kHeld,       // taken: the caller holds it
  kByAnother,  // another open file holds it (or kept it until the wait ended)
};

// A lock that could not be tried: the system call's errno, or that no
// thread could be started to wait on it.
struct LockFailure {
  enum class Step : uint8_t { kLock, kStartWaiter };
  Step step;
  int error;
};

// Takes the lock without waiting.
std::expected<Locked, LockFailure> TryLock(int fd, LockSpan span);

// Takes the lock, waiting until `until` at the latest for another holder to
// let go. A free lock is taken at once, on the caller's thread. Otherwise one
// blocking lock call runs on a waiter thread of its own; when `until` comes
// first, `file` is handed to that waiter (and left empty), which drops what
// it gets and closes the descriptor, and the answer is Locked::kByAnother.
std::expected<Locked, LockFailure> LockUntil(Fd& file, LockSpan span, std::chrono::steady_clock::time_point until);

// Drops a lock the caller holds; the errno of a failed call.
std::expected<void, int> Unlock(int fd, LockSpan span);

}  // namespace dral::base
