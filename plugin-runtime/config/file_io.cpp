#include "plugin-runtime/config/internal/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/config/internal/path.h"

namespace config::internal {
namespace {

using base::Fd;
using errors::SystemError;

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// The file a chain of symbolic links ends at (the path itself when it is no
// link). The final target need not exist.
errors::Result<std::string> FinalTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return target;
      return std::unexpected(SystemError("lstat", target, errno));
    }
    if (!S_ISLNK(st.st_mode)) return target;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return std::unexpected(SystemError("readlink", target, errno));
    if (static_cast<size_t>(n) >= link.size()) return std::unexpected(SystemError("readlink", target, ENAMETOOLONG));
    link.resize(static_cast<size_t>(n));
    target = link.starts_with('/') ? link : JoinPath({DirPath(target), link});
  }
  return std::unexpected(SystemError("resolve", path, ELOOP));
}

// Writes the whole text; a failure names the file.
errors::Status WriteAll(int fd, std::string_view text, const std::string& path) {
  if (auto written = base::WriteAll(fd, text); !written) {
    return std::unexpected(SystemError("write", path, written.error()));
  }
  return {};
}

// The one temporary name beside the target. Every write of the
// configuration happens under the cross-process lock, so one name is enough;
// and because it is always the same, what a write killed half-way left is
// found again (RemoveTempLeftover).
std::string TempName(const std::string& target) {
  const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  return JoinPath({DirPath(target), "." + base + ".tmp"});
}

std::unexpected<errors::Error> NotRegularFile(const std::string& target) {
  return errors::New("write " + target + ": not a regular file");
}

// Writes the text to the temporary file, flushes it and renames it over the
// target: true once that is done. False, with nothing changed, where this
// cannot be done faithfully and the caller should write in place: the
// temporary file cannot be made, cannot take the old file's owner or mode, or
// the target cannot be renamed over (a mount point, another file system).
// Other failures are errors; the old file is then whole.
errors::Result<bool> ReplaceThroughTempFile(const std::string& target, std::string_view text,
                                            const struct stat* existing) {
  // Created 0600 through the file-creation mask, as a new file would be.
  // O_EXCL and O_NOFOLLOW guarantee that we write a file of our own, never
  // through a link planted at that name.
  const std::string temp_path = TempName(target);
  const int raw = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (raw < 0) return false;
  TempFile temp(temp_path);
  Fd fd(raw);

  // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (existing != nullptr) {
    if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) return false;
    if (::fchmod(fd.get(), existing->st_mode & 07777) != 0) return false;
  }
  if (auto written = WriteAll(fd.get(), text, temp_path); !written) return std::unexpected(written.error());
  if (::fsync(fd.get()) != 0) return std::unexpected(SystemError("sync", temp_path, errno));
  if (fd.Close() != 0) return std::unexpected(SystemError("close", temp_path, errno));
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    if (errno == EBUSY || errno == EXDEV) return false;
    return std::unexpected(SystemError("rename", temp_path, errno));
  }
  temp.Keep();

  // Make the rename itself durable; a failure here no longer affects the
  // content anyone reads.
  Fd dir(::open(DirPath(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return true;
}

}  // namespace

errors::Status SaveFile(const std::string& path, std::string_view text) {
  auto target = FinalTarget(path);
  if (!target) return std::unexpected(target.error());

  // Opening the file for writing asks the kernel the question that counts
  // (mode bits, ACLs, read-only mounts): a file the caller may not write is
  // refused here, before anything changes. The chain of links was resolved
  // above, so none is followed now; non-blocking, so that a FIFO cannot hang
  // the open (it makes no difference to a regular file).
  Fd file(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat existing {};
  if (file.get() >= 0) {
    if (::fstat(file.get(), &existing) != 0) return std::unexpected(SystemError("stat", *target, errno));
    if (!S_ISREG(existing.st_mode)) return NotRegularFile(*target);
  } else if (errno == EISDIR) {
    return NotRegularFile(*target);
  } else if (errno != ENOENT) {
    return std::unexpected(SystemError("open", *target, errno));
  }
  const bool exists = file.get() >= 0;

  // A rename would give a file with other hard links a new inode of its own
  // and leave the other names on the old text, so such a file is written in
  // place from the start.
  if (!exists || existing.st_nlink == 1) {
    auto replaced = ReplaceThroughTempFile(*target, text, exists ? &existing : nullptr);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced) return {};
  }

  // The temporary file could not be made beside a missing file; making the
  // file itself is the last try.
  Fd created(exists ? -1 : ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!exists && created.get() < 0) return std::unexpected(SystemError("open", *target, errno));
  Fd& out = exists ? file : created;
  if (::ftruncate(out.get(), 0) != 0) return std::unexpected(SystemError("truncate", *target, errno));
  if (auto written = WriteAll(out.get(), text, *target); !written) return written;
  if (::fsync(out.get()) != 0) return std::unexpected(SystemError("sync", *target, errno));
  if (out.Close() != 0) return std::unexpected(SystemError("close", *target, errno));
  return {};
}

void RemoveTempLeftover(const std::string& path) {
  // Failures are left to the write that follows: it reports a broken chain of
  // links itself, and writes in place past a leftover it may not remove.
  auto target = FinalTarget(path);
  if (target) (void)::unlink(TempName(*target).c_str());
}

}  // namespace config::internal
