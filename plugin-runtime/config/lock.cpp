#include "plugin-runtime/config/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include "plugin-runtime/base/fatal.h"
#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/lock.h"
#include "plugin-runtime/base/open.h"
#include "plugin-runtime/base/owner.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/root_links.h"
#include "plugin-runtime/base/time.h"
#include "plugin-runtime/config/internal/lock.h"
#include "plugin-runtime/config/location.h"
#include "plugin-runtime/errors/controls.h"

namespace dral::config {
namespace internal {
namespace {

constexpr std::chrono::seconds kLockTimeout(600);

using errors::SystemError;

}  // namespace

errors::Status FileLock::Unlock() {
  if (file_.get() < 0) return errors::New("lock file is not open");
  if (auto unlocked = base::Unlock(file_.get(), base::LockSpan::WholeFile()); !unlocked) {
    return errors::New(std::string("unlock: ") + std::strerror(unlocked.error()));
  }
  return {};
}

errors::Result<FileLock> getFileLockWithTimeOut(const std::string& path, std::chrono::nanoseconds timeout) {
  // Root with a user's HOME makes nothing where a link of the user's leads
  // to a directory not theirs.
  if (auto followed = base::MayFollowAsRoot(path); !followed) {
    return errors::New(errors::EscapeControls(followed.error()));
  }
  const std::string dir = base::DirPath(path);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    if (auto made = base::MakeDirectories(dir, 0700); !made) return errors::New(errors::EscapeControls(made.error()));
  }

  // Never waits and never follows a final link: a pipe at the lock's path
  // would block the open past every time limit, and a planted link would
  // make the program create or lock a file elsewhere. Root that creates the
  // lock file in a directory of another user's gives it to them, or their
  // own runs could not open it; only root looks first whether it is there.
  const bool root_creates = ::geteuid() == 0 && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  auto opened = base::OpenRegularFile(path, O_RDONLY | O_CREAT | (root_creates ? O_EXCL : 0), 0750);
  if (root_creates && opened) {
    if (auto given = base::GiveToDirectoryOwner(opened->get(), dir); !given) {
      return SystemError("chown", path, given.error());
    }
  } else if (root_creates && ::lstat(path.c_str(), &st) == 0) {
    // Another process made it meanwhile: opened as it is.
    opened = base::OpenRegularFile(path, O_RDONLY);
  }
  if (!opened) return errors::New("open " + errors::EscapeControls(path) + ": " + opened.error());
  base::Fd file = std::move(*opened);

  // The whole file, with flock: the lock the host tool takes on the same file.
  auto taken =
      base::LockUntil(file, base::LockSpan::WholeFile(), base::AddClamped(std::chrono::steady_clock::now(), timeout));
  if (!taken) {
    if (taken.error().step == base::LockFailure::Step::kStartWaiter) {
      return errors::New(std::string("cannot start lock waiter: ") + std::strerror(taken.error().error));
    }
    return SystemError("flock", path, taken.error().error);
  }
  if (*taken == base::Locked::kByAnother) return errors::New(kTimeoutMessage, errors::Kind::kBusy);
  return FileLock(std::move(file));
}

}  // namespace internal

namespace {

// The process-wide lock state. `process_mutex` is held from the end of a
// successful acquisition to the matching release; a semaphore rather than a
// std::mutex because it is released by a later call, which must not depend on
// being made from the same thread.
struct LockState {
  std::mutex slot_mu;
  std::optional<internal::FileLock> held;
  std::binary_semaphore process_mutex{1};
};

LockState& State() {
  static LockState state;
  return state;
}

// Ends the process abnormally with status 2. The fatal stop's _Exit matters
// here: a waiter thread may still be blocked in flock, and no destructor of
// the process should run under it. A path in the message (it comes from the
// environment) was escaped where the failure named it.
[[noreturn]] void FatalStop(const std::string& message) { base::FatalStop(message, 2); }

// The lock file's path, beside the configuration path of this acquisition
// (worked out by the caller for all of its steps, or from the environment
// as it is now): the lock always sits beside the file that the caller is
// about to read or write.
// Fixing it at the first acquisition of the process would have a later
// caller with another HOME or DRAL_CONFIG (in-process tests, one after the
// other) lock a file that guards nothing it touches, and bring back the
// directory of a HOME that is gone.
errors::Result<std::string> LockPath(const errors::Result<std::string>& config_path) {
  if (!config_path) return config_path.error();
  return base::JoinPath({base::DirPath(*config_path), ".dral.lock"});
}

void Hold(LockState& state, internal::FileLock lock) {
  state.process_mutex.acquire();
  std::lock_guard guard(state.slot_mu);
  state.held.emplace(std::move(lock));
}

// Takes the lock, waiting at most `timeout` for another holder to let go.
// Only the end of that wait is returned ("timeout waiting for lock"); every
// other failure (no configuration path, a lock file that cannot be opened or
// is no regular file, a failed lock call) stops the process at once, whoever
// asks.
errors::Status Acquire(std::chrono::nanoseconds timeout, const errors::Result<std::string>& config_path) {
  auto lock_path = LockPath(config_path);
  if (!lock_path) {
    FatalStop("cannot get config path while acquiring lock on dral config file, reason: " +
              lock_path.error().message());
  }
  auto lock = internal::getFileLockWithTimeOut(*lock_path, timeout);
  if (!lock) {
    if (lock.error().kind() != errors::Kind::kBusy) {
      FatalStop("cannot acquire lock for dral config file, reason: " + lock.error().message());
    }
    return lock.error();
  }
  Hold(State(), std::move(*lock));
  return {};
}

}  // namespace

void AcquireDralConfigLock() { AcquireDralConfigLock(ClientConfigPath()); }

void AcquireDralConfigLock(const errors::Result<std::string>& config_path) {
  if (auto taken = Acquire(internal::kLockTimeout, config_path); !taken) {
    FatalStop("cannot acquire lock for dral config file, reason: " + taken.error().message());
  }
}

errors::Status AcquireDralConfigLockUntil(const deadline::Deadline& deadline) {
  return AcquireDralConfigLockUntil(deadline, ClientConfigPath());
}

errors::Status AcquireDralConfigLockUntil(const deadline::Deadline& deadline,
                                          const errors::Result<std::string>& config_path) {
  auto taken = Acquire(std::min<std::chrono::nanoseconds>(deadline.Remaining(), internal::kLockTimeout), config_path);
  if (!taken) return errors::Wrap(taken.error(), "cannot acquire lock for dral config file");
  return {};
}

void ReleaseDralConfigLock() {
  LockState& state = State();
  {
    std::lock_guard guard(state.slot_mu);
    if (!state.held) return;
    if (auto unlocked = state.held->Unlock(); !unlocked) {
      FatalStop("cannot release lock for dral config file, reason: " + unlocked.error().message());
    }
    state.held.reset();
  }
  state.process_mutex.release();
}

}  // namespace dral::config
