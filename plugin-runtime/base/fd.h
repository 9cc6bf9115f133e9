// fd: the owner of a file descriptor.
//
//   base::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//   if (file.get() < 0) return std::unexpected(errno);
//   ...                                    // closed on every way out
//   if (file.Close() != 0) ...             // or closed now, to see a late write error
//
// Locks on a descriptor are lock.h's.
#pragma once

#include <unistd.h>

namespace dral::base {

class Fd {
 public:
  Fd() = default;  // owns nothing
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }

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
  int fd_ = -1;
};

}  // namespace dral::base
