#include "plugin-runtime/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/owner.h"

namespace dral::base {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> ReadRegularFile(const std::string& path, size_t limit) {
  // Non-blocking, so that a FIFO at the path cannot hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(SystemErrorText("open", path, errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SystemErrorText("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("read " + path + ": not a regular file");

  std::string text;
  const size_t want = limit + 1;
  text.resize(std::min(want, static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1));
  size_t used = 0;
  while (used < want) {
    if (used == text.size()) text.resize(std::min(want, text.size() * 2 + 4096));
    const ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemErrorText("read", path, errno));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

std::expected<void, int> WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> MakeDirectories(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SystemErrorText("mkdir", dir, ENOTDIR));
  }
  // Parents first, by the text of the path: trailing slashes go, then the
  // last element. The walk ends at the root or at a relative path's first
  // element.
  size_t end = dir.size();
  while (end > 1 && dir[end - 1] == '/') --end;
  const size_t slash = dir.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (auto made = MakeDirectories(dir.substr(0, slash), mode); !made) return made;
  }
  if (::mkdir(dir.c_str(), mode) == 0) {
    // Made by root in another user's directory: the user's, as the
    // user's own run would have made it.
    if (::geteuid() != 0) return {};
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    Fd made(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0) return std::unexpected(SystemErrorText("open", dir, errno));
    if (auto given = GiveToDirectoryOwner(made.get(), parent); !given) {
      return std::unexpected(SystemErrorText("chown", dir, given.error()));
    }
    return {};
  }
  const int err = errno;
  // Another process made it first: fine, as long as it is a directory.
  if (err == EEXIST && IsDirectory(dir)) return {};
  return std::unexpected(SystemErrorText("mkdir", dir, err));
}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace dral::base
