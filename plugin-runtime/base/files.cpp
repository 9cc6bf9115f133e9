#include "plugin-runtime/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/owner.h"
#include "plugin-runtime/base/path.h"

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

  auto text = ReadAll(fd.get(), limit);
  if (!text) return std::unexpected(SystemErrorText("read", path, text.error()));
  return std::move(*text);
}

std::expected<std::string, int> ReadAll(int fd, size_t limit) {
  const size_t want = limit == SIZE_MAX ? limit : limit + 1;
  struct stat st;
  const size_t size_hint = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string text;
  // One more than the size the file shows, so that the end is seen at once.
  text.resize(std::min(want, size_hint + 1));
  size_t used = 0;
  while (used < want) {
    if (used == text.size()) text.resize(std::min(want, text.size() * 2 + 4096));
    const ssize_t n = ::pread(fd, text.data() + used, text.size() - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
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

std::expected<void, int> WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return {};
}

const char* ReplaceFailure::Operation() const {
  switch (step) {
    case Step::kCreate:
      return "open";
    case Step::kOwner:
      return "chown";
    case Step::kMode:
      return "chmod";
    case Step::kWrite:
      return "write";
    case Step::kSync:
      return "sync";
    case Step::kClose:
      return "close";
    case Step::kRename:
      return "rename";
  }
  return "replace";
}

std::expected<void, ReplaceFailure> ReplaceFile(const std::string& path, std::string_view text,
                                                const ReplaceOptions& options) {
  using Step = ReplaceFailure::Step;
  // Split by the text alone (not cleaned, as DirPath would), so that the
  // temporary file is in the very directory the kernel finds the target in.
  const std::string name = BaseName(path);
  const std::string prefix = path.substr(0, path.size() - name.size());  // "" or ending in '/'
  const std::string dir = prefix.empty() ? "." : prefix;
  const std::string temp_path = prefix + (options.temp_name.empty() ? "." + name + ".tmp" : options.temp_name);
  const auto fail = [](Step step, const std::string& at, int err) {
    return std::unexpected(ReplaceFailure{step, at, err});
  };

  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  Fd file(::open(temp_path.c_str(), kCreate, options.mode));
  if (file.get() < 0 && errno == EEXIST && options.remove_leftover && ::unlink(temp_path.c_str()) == 0) {
    file = Fd(::open(temp_path.c_str(), kCreate, options.mode));
  }
  if (file.get() < 0) return fail(Step::kCreate, temp_path, errno);
  TempFile temp(temp_path);

  if (options.keep) {
    if (::fchown(file.get(), options.keep->uid, options.keep->gid) != 0) return fail(Step::kOwner, temp_path, errno);
    if (::fchmod(file.get(), options.keep->mode & 07777) != 0) return fail(Step::kMode, temp_path, errno);
  } else if (options.new_owner == NewOwner::kDirectoryOwner) {
    if (auto given = GiveToDirectoryOwner(file.get(), dir); !given) return fail(Step::kOwner, temp_path, given.error());
  }
  if (auto written = WriteAll(file.get(), text); !written) return fail(Step::kWrite, temp_path, written.error());
  const bool sync = options.durability == Durability::kFileAndDirectory;
  if (sync && ::fsync(file.get()) != 0) return fail(Step::kSync, temp_path, errno);
  if (file.Close() != 0) return fail(Step::kClose, temp_path, errno);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail(Step::kRename, temp_path, errno);
  temp.Keep();
  if (sync) {
    // The rename itself made durable; the content anyone reads is already
    // the new one, so a failure here changes nothing.
    Fd directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) (void)::fsync(directory.get());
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
