#include "cmd/plugin/telemetry/database/internal/drain_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "plugin-runtime/posix/open.h"

namespace database::internal {

errors::Result<std::unique_ptr<posix::Fd>> TakeDrainLock(const std::string& dbPath) {
  const std::string path = dbPath + ".collect.lock";
  // Not through a link, not blocking on a pipe planted at that name: only a
  // regular file of its own serves as the lock.
  auto opened = posix::OpenRegularFile(path, O_RDONLY | O_CREAT | O_NOCTTY, 0600);
  if (!opened) return errors::New("open " + path + ": " + opened.error());
  auto lock = std::make_unique<posix::Fd>(std::move(*opened));

  int rc;
  do {
    rc = ::flock(lock->get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return lock;
  if (errno == EWOULDBLOCK) return nullptr;
  return std::unexpected(posix::SystemError("flock", path, errno));
}

}  // namespace database::internal
