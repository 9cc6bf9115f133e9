#include "cmd/plugin/telemetry/database/internal/drain_lock.h"

#include "plugin-runtime/base/open.h"

namespace database::internal {

errors::Result<std::unique_ptr<base::Fd>> TakeDrainLock(const std::string& dbPath) {
  const std::string path = dbPath + ".collect.lock";
  // Not through a link, not blocking on a pipe planted at that name: only a
  // regular file of its own serves as the lock.
  auto opened = base::OpenRegularFile(path, O_RDONLY | O_CREAT | O_NOCTTY, 0600);
  if (!opened) return errors::New("open " + path + ": " + opened.error());
  auto lock = std::make_unique<base::Fd>(std::move(*opened));

  const auto taken = base::TryLockExclusive(lock->get());
  if (!taken) return std::unexpected(errors::SystemError("flock", path, taken.error()));
  if (!*taken) return nullptr;
  return lock;
}

}  // namespace database::internal
