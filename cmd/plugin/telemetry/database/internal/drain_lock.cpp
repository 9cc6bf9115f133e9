#include "cmd/plugin/telemetry/database/internal/drain_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace database::internal {

errors::Result<std::unique_ptr<posix::Fd>> TakeDrainLock(const std::string& dbPath) {
  const std::string path = dbPath + ".collect.lock";
  // Not through a link, not blocking on a pipe planted at that name: only a
  // regular file of its own serves as the lock.
  auto lock = std::make_unique<posix::Fd>(
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (lock->get() < 0) return std::unexpected(posix::SystemError("open", path, errno));
  struct stat status;
  if (::fstat(lock->get(), &status) != 0) return std::unexpected(posix::SystemError("stat", path, errno));
  if (!S_ISREG(status.st_mode)) return errors::New(path + ": not a regular file");

  int rc;
  do {
    rc = ::flock(lock->get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return lock;
  if (errno == EWOULDBLOCK) return nullptr;
  return std::unexpected(posix::SystemError("flock", path, errno));
}

}  // namespace database::internal
