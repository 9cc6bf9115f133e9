// lock internals: one exclusive flock on a lock file, taken with a deadline.
//
//   auto lock = config::internal::getFileLockWithTimeOut("/tmp/x/.dral.lock", std::chrono::seconds(600));
//   if (!lock) ...;            // "timeout waiting for lock" or the system error
//   lock->Unlock();            // drops the flock; the descriptor closes with the object
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::config::internal {

// An open lock file that holds an exclusive flock. Move-only; closing the
// descriptor (destruction) also drops a lock that was not dropped before.
class FileLock {
 public:
  explicit FileLock(base::Fd file) : file_(std::move(file)) {}

  // Drops the flock (the descriptor stays open until destruction).
  errors::Status Unlock();

 private:
  base::Fd file_;
};

// The failure of a wait that `timeout` ended: another holder kept the lock.
// Of the kind errors::Kind::kBusy, which no other failure of the lock has.
inline constexpr char kTimeoutMessage[] = "timeout waiting for lock";

// Creates the lock file's directory (0700, with parents) when it is missing,
// opens the lock file read-only (created 0750 if needed; created by root in
// another user's directory, given to that user) and takes an exclusive flock
// (base/lock.h: at once when free, else one blocking call on a waiter
// thread). Returns the lock once that call succeeds, or "timeout waiting for
// lock" (of the kind errors::Kind::kBusy) when `timeout` ends first; the
// waiter then drops whatever it gets and closes the file. Run as root, a path
// through a link of another user's to a directory not theirs fails before
// anything is made (base/root_links.h).
errors::Result<FileLock> getFileLockWithTimeOut(const std::string& path, std::chrono::nanoseconds timeout);

}  // namespace dral::config::internal
