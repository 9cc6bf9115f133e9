/*
 * Reads the directory's owner with stat, then changes the open descriptor with fchown, so the new
 * file's name is not looked up again.
 */
#include "plugin-runtime/base/owner.h"

#include <sys/stat.h>

#include <cerrno>

namespace dral::base {

std::expected<void, int> GiveToDirectoryOwner(int fd, const std::string& dir, uid_t creator) {
  if (creator != 0) return {};
  struct stat status;
  if (::stat(dir.c_str(), &status) != 0) return std::unexpected(errno);
  if (status.st_uid == 0) return {};
  if (::fchown(fd, status.st_uid, status.st_gid) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace dral::base
