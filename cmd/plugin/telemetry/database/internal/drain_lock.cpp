#include "cmd/plugin/telemetry/database/internal/drain_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "plugin-runtime/base/lock.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/errors/controls.h"

namespace database::internal {

namespace {

// SQLite's locks on a database file lie in the 512 bytes from 1 GiB on (its
// pending, reserved and shared bytes; in WAL mode the rest are on the -shm
// file), and it keeps the page that holds them free of data. One byte past
// that page, whatever the page size (at most 64 KiB), is never locked by
// SQLite, in this process or any other; still below 2 GiB, for file systems
// whose locks take 32-bit offsets.
constexpr off_t kDrainLockByte = (off_t{1} << 30) + (off_t{64} << 10);

}  // namespace

dral::errors::Result<DrainLock> TakeDrainLock(const std::string& dbPath) {
  // The system calls below see a path only up to its first NUL byte, and
  // would lock the file named by its beginning.
  if (dral::base::HoldsNul(dbPath)) return dral::errors::New("database path holds a NUL byte");
  // A device or a pipe named as the database is not opened for writing at
  // all (opening a device can act on it).
  struct stat status;
  if (::stat(dbPath.c_str(), &status) != 0) return dral::errors::SystemError("stat", dbPath, errno);
  if (!S_ISREG(status.st_mode)) return dral::errors::New(dral::errors::EscapeControls(dbPath) + ": not a regular file");
  // O_NONBLOCK: should a pipe have taken the name since, the open does not
  // wait for a peer.
  dral::base::Fd file(::open(dbPath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return dral::errors::SystemError("open", dbPath, errno);
  if (::fstat(file.get(), &status) != 0) return dral::errors::SystemError("fstat", dbPath, errno);
  if (!S_ISREG(status.st_mode)) return dral::errors::New(dral::errors::EscapeControls(dbPath) + ": not a regular file");

  auto taken = dral::base::TryLock(file.get(), dral::base::LockSpan::Byte(kDrainLockByte));
  if (!taken) return dral::errors::SystemError("fcntl", dbPath, taken.error().error);
  if (*taken == dral::base::Locked::kByAnother) {
    return dral::errors::New("another collect is draining the database", dral::errors::Kind::kBusy);
  }
  return DrainLock(std::move(file), status.st_dev, status.st_ino);
}

}  // namespace database::internal
