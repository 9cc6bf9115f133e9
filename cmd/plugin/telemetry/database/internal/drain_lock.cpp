#include "cmd/plugin/telemetry/database/internal/drain_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "plugin-runtime/base/open.h"
#include "plugin-runtime/base/owner.h"

namespace database::internal {

dral::errors::Result<std::string> ResolvedDatabase(const std::string& dbPath) {
  // The system calls below see a path only up to its first NUL byte, and
  // would resolve (and lock) the file named by its beginning.
  if (dbPath.find('\0') != std::string::npos) return dral::errors::New("database path holds a NUL byte");
  char resolved[PATH_MAX];
  if (::realpath(dbPath.c_str(), resolved) == nullptr) {
    return dral::errors::SystemError("realpath", dbPath, errno);
  }
  const std::string database = resolved;
  // A device or a pipe named as the database gets no file beside it (as
  // root, "/dev/null" would otherwise leave "/dev/null.collect.lock").
  struct stat status;
  if (::stat(database.c_str(), &status) != 0) return dral::errors::SystemError("stat", database, errno);
  if (!S_ISREG(status.st_mode)) return dral::errors::New(database + ": not a regular file");
  return database;
}

dral::errors::Result<std::unique_ptr<dral::base::Fd>> TakeDrainLock(const std::string& dbPath) {
  auto database = ResolvedDatabase(dbPath);
  if (!database) return std::unexpected(database.error());
  const std::string path = *database + ".collect.lock";
  // Not through a link, not blocking on a pipe planted at that name: only a
  // regular file of its own serves as the lock.
  // Made by root beside a database of another user's, the lock file is
  // theirs, or their own runs could not open it.
  struct stat existing;
  const bool root_creates = ::geteuid() == 0 && ::lstat(path.c_str(), &existing) != 0 && errno == ENOENT;
  auto opened = dral::base::OpenRegularFile(path, O_RDONLY | O_CREAT | O_NOCTTY | (root_creates ? O_EXCL : 0), 0600);
  if (root_creates && opened) {
    if (auto given = dral::base::GiveToDirectoryOwner(opened->get(), path.substr(0, path.rfind('/') + 1)); !given) {
      return dral::errors::SystemError("chown", path, given.error());
    }
  } else if (root_creates && ::lstat(path.c_str(), &existing) == 0) {
    opened = dral::base::OpenRegularFile(path, O_RDONLY | O_NOCTTY);  // made meanwhile by another run
  }
  if (!opened) return dral::errors::New("open " + path + ": " + opened.error());
  auto lock = std::make_unique<dral::base::Fd>(std::move(*opened));

  const auto taken = dral::base::TryLockExclusive(lock->get());
  if (!taken) return dral::errors::SystemError("flock", path, taken.error());
  if (!*taken) return nullptr;
  return lock;
}

}  // namespace database::internal
