// open: opening a file that must be a regular file, where a planted
// link, pipe or device would otherwise redirect or block the program.
//
//   auto file = base::OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
//   if (!file) return "open " + path + ": " + file.error();   // "... not a regular file"
//   write(file->get(), ...);
//
// The open does not follow a symbolic link in the last element of the path
// (O_NOFOLLOW) and does not wait (O_NONBLOCK): a pipe without a peer or a
// device opens at once, or fails at once, and is then refused.
//
// The failure is the system's text, not an errors::Result, as everywhere in
// base: base sits below `errors`, which the caller uses to make its message.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

#include "plugin-runtime/base/fd.h"

namespace dral::base {

// Opens `path` (relative to the directory `dir` when it is not AT_FDCWD)
// with `flags` plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC, and keeps it only
// when it is a regular file. O_NONBLOCK has no effect on a regular file, so
// the descriptor reads and writes as usual; O_TRUNC must not be among
// `flags` (it would act before the check), truncate after it instead.
// Fails with the system's error text, or "not a regular file" for anything
// else: a symbolic link (dangling or not), a pipe, a socket, a device, or a
// directory opened for reading (opened for writing, a directory fails with
// the system's "Is a directory").
inline std::expected<Fd, std::string> OpenRegularFile(const std::string& path, int flags, mode_t mode = 0,
                                                      int dir = AT_FDCWD) {
  Fd file(::openat(dir, path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (file.get() < 0) {
    const int error = errno;
    // O_NOFOLLOW reports a final symbolic link as a loop, and O_NONBLOCK a
    // pipe without reader as a missing device: name what is there instead.
    struct stat found;
    if ((error == ELOOP || error == ENXIO) && ::fstatat(dir, path.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(found.st_mode)) {
      return std::unexpected("not a regular file");
    }
    return std::unexpected(std::strerror(error));
  }
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return std::unexpected(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected("not a regular file");
  return file;
}

}  // namespace dral::base
