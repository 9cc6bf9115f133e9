// posix: the owner of a file descriptor, and the error value of a failed
// system call on a path.
//
//   posix::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//   if (file.get() < 0) return std::unexpected(posix::SystemError("open", path, errno));
//   ...                                    // closed on every way out
//   if (file.Close() != 0) ...             // or closed now, to see a late write error
#pragma once

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"

namespace posix {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  int get() const { return fd_; }

  // Gives the descriptor up to a new owner.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes now and reports the outcome (a delayed write error shows here).
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Takes an exclusive flock without waiting: true when taken, false when
// another open file holds it, the errno of any other failure.
inline std::expected<bool, int> TryLockExclusive(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(errno);
}

// "open /path: No such file or directory".
inline errors::Error SystemError(std::string_view operation, std::string_view path, int err) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(err);
  return errors::Error(std::move(text));
}

}  // namespace posix
