#include "cmd/plugin/telemetry/database/internal/drain_lock.h"

#include "plugin-runtime/posix/open.h"

namespace database::internal {

errors::Result<std::unique_ptr<posix::Fd>> TakeDrainLock(const std::string& dbPath) {
  const std::string path = dbPath + ".collect.lock";
  // Not through a link, not blocking on a pipe planted at that name: only a
  // regular file of its own serves as the lock.
  auto opened = posix::OpenRegularFile(path, O_RDONLY | O_CREAT | O_NOCTTY, 0600);
  if (!opened) return errors::New("open " + path + ": " + opened.error());
  auto lock = std::make_unique<posix::Fd>(std::move(*opened));

  const auto taken = posix::TryLockExclusive(lock->get());
  if (!taken) return std::unexpected(posix::SystemError("flock", path, taken.error()));
  if (!*taken) return nullptr;
  return lock;
}

}  // namespace database::internal
