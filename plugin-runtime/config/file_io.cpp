#include "plugin-runtime/config/internal/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/owner.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/root_links.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/yaml/parse.h"

namespace dral::config::internal {
namespace {

using base::Fd;
using errors::SystemError;

// The file a chain of symbolic links ends at (base::FinalTarget). Root
// never goes where a link of another user's leads to a file not theirs, or
// to none: it would write (or, with a dangling link, create) a file the user
// chose.
errors::Result<std::string> FinalTarget(const std::string& path) {
  if (auto followed = base::MayFollowAsRoot(path); !followed) {
    return errors::New(errors::EscapeControls(followed.error()));
  }
  auto target = base::FinalTarget(path);
  if (!target) return SystemError(target.error());
  return std::move(*target);
}

// Writes the whole text; a failure names the file.
errors::Status WriteAll(int fd, std::string_view text, const std::string& path) {
  if (auto written = base::WriteAll(fd, text); !written) {
    return SystemError("write", path, written.error());
  }
  return {};
}

// The one temporary name beside the target, base::ReplaceFile's own
// ".<name>.tmp". Every write of the configuration happens under the
// cross-process lock, so one name is enough; and because it is always the
// same, what a write killed half-way left is found again (RemoveTempLeftover).
std::string TempName(const std::string& target) {
  return base::JoinPath({base::DirPath(target), "." + base::BaseName(target) + ".tmp"});
}

errors::Error NotRegularFile(const std::string& target) {
  return errors::New("write " + errors::EscapeControls(target) + ": not a regular file");
}

// Replaces the target through a temporary file beside it, flushed, with the
// old file's owner and mode (a new file: 0600 through the file-creation mask,
// given to the directory's owner when root makes it in another user's
// directory): true once that is done. False, with nothing changed, where this
// cannot be done faithfully and the caller should write in place: the
// temporary file cannot be made, cannot take the old file's owner or mode, or
// the target cannot be renamed over (a mount point, another file system).
// Other failures are errors; the old file is then whole.
errors::Result<bool> ReplaceThroughTempFile(const std::string& target, std::string_view text,
                                            const struct stat* existing) {
  base::ReplaceOptions policy;  // flushed, 0600, given to the directory's owner, ".<name>.tmp"
  if (existing != nullptr) policy.keep = {existing->st_uid, existing->st_gid, existing->st_mode};
  auto replaced = base::ReplaceFile(target, text, policy);
  if (replaced) return true;
  using Step = base::ReplaceFailure::Step;
  const base::ReplaceFailure& failure = replaced.error();
  if (failure.step == Step::kCreate ||
      (existing != nullptr && (failure.step == Step::kOwner || failure.step == Step::kMode)) ||
      (failure.step == Step::kRename && (failure.error == EBUSY || failure.error == EXDEV))) {
    return false;
  }
  return SystemError(failure.Operation(), failure.path, failure.error);
}

// The whole content behind a descriptor, read from the start.
errors::Result<std::string> ReadAllAt(int fd, const std::string& path, size_t limit) {
  auto text = base::ReadAll(fd, limit);
  if (!text) return SystemError("read", path, text.error());
  return std::move(*text);
}

// Writes the whole text at offset 0, over what is there.
errors::Status OverwriteFromStart(int fd, std::string_view text, const std::string& path) {
  if (auto written = base::WriteAllAt(fd, text, 0); !written) return SystemError("write", path, written.error());
  return {};
}

// Gives the file exactly `text` and makes it durable. Used to put the old
// text back; it needs no more room than the file already held.
errors::Status PutBack(int fd, std::string_view text, const std::string& path) {
  if (auto written = OverwriteFromStart(fd, text, path); !written) return written;
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    return SystemError("truncate", path, errno);
  }
  if (::fsync(fd) != 0) return SystemError("sync", path, errno);
  return {};
}

// The recovery copy of a file being written in place. Its name is keyed on
// the file itself (device and inode), so every name of a hard-linked file
// finds it. It holds a header line, the old text and the new text:
//   "dral-config-recovery <old size> <new size>\n" old new
// A copy shorter or longer than its header says was cut by a kill before the
// file was touched.
constexpr std::string_view kRecoveryMagic = "dral-config-recovery";

// The largest copy made or read: the old and the new text of a file the
// size the configuration may have, and the header. A larger file at the
// name is no copy of ours (and would cost its size in memory).
constexpr size_t kLongestRecoveryCopy = 2 * yaml::kMaxInputBytes + 64;

std::string RecoveryName(const struct stat& file) {
  return ".dral.recovery-" + std::to_string(file.st_dev) + "-" + std::to_string(file.st_ino);
}

struct RecoveryCopy {
  std::string_view old_text;
  std::string_view new_text;
};

std::optional<RecoveryCopy> ParseRecoveryCopy(std::string_view copy) {
  const size_t end_of_header = copy.find('\n');
  if (end_of_header == std::string_view::npos) return std::nullopt;
  std::string_view header = copy.substr(0, end_of_header);
  if (!header.starts_with(kRecoveryMagic) || header.size() == kRecoveryMagic.size() ||
      header[kRecoveryMagic.size()] != ' ') {
    return std::nullopt;
  }
  header.remove_prefix(kRecoveryMagic.size() + 1);
  size_t old_size = 0, new_size = 0;
  const char* const end = header.data() + header.size();
  auto first = std::from_chars(header.data(), end, old_size);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return std::nullopt;
  auto second = std::from_chars(first.ptr + 1, end, new_size);
  if (second.ec != std::errc() || second.ptr != end) return std::nullopt;
  const std::string_view body = copy.substr(end_of_header + 1);
  if (old_size > body.size() || body.size() - old_size != new_size) return std::nullopt;
  return RecoveryCopy{body.substr(0, old_size), body.substr(old_size)};
}

// Whether `current` is what an in-place write from `old_text` to `new_text`
// may have left half-way: each byte the new one or the old one at its place,
// the length between the two. Anything else was written by someone else, and
// putting the old text back would destroy their write.
bool IsTornWrite(std::string_view current, std::string_view old_text, std::string_view new_text) {
  if (current.size() < std::min(old_text.size(), new_text.size()) ||
      current.size() > std::max(old_text.size(), new_text.size())) {
    return false;
  }
  for (size_t i = 0; i < current.size(); ++i) {
    const bool is_new = i < new_text.size() && current[i] == new_text[i];
    const bool is_old = i < old_text.size() && current[i] == old_text[i];
    if (!is_new && !is_old) return false;
  }
  return true;
}

// A directory of the caller's own that neither group nor others may write,
// open, with its status; an empty Fd otherwise. Only such a directory holds
// a recovery copy: nobody else may then remove it, put something in its
// place, or link a file of the user's to its name. Root may use such a
// directory of any user's (run with a user's HOME, through sudo): its copy
// stays root's unless the directory's owner owns the file too (below), and
// root trusts no copy of that owner's for a file not theirs.
Fd OpenTrustedDirectory(const std::string& dir, struct stat& status) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) return Fd();
  if ((status.st_uid != ::geteuid() && ::geteuid() != 0) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fd();
  return fd;
}

// Whether the open file at a recovery copy's name, for a file owned by
// `file_owner`, is one this program left: a regular file private to its
// owner (0600), with no other name, no larger than a copy can be, and the
// caller's own; for root also the file's owner's, who could write the file
// itself and so gains nothing by forging a copy.
bool IsTrustedCopy(const struct stat& copy, uid_t file_owner) {
  const uid_t me = ::geteuid();
  return S_ISREG(copy.st_mode) && (copy.st_uid == me || (me == 0 && copy.st_uid == file_owner)) &&
         (copy.st_mode & 07777) == 0600 && copy.st_nlink == 1 &&
         static_cast<size_t>(copy.st_size) <= kLongestRecoveryCopy;
}

// The recovery copy written and flushed, with its name, in the first of the
// directories where that succeeds.
class RecoveryFile {
 public:
  // Writes the copy; an error when no directory would take it.
  static errors::Result<RecoveryFile> Write(const std::vector<std::string>& dirs, const struct stat& file,
                                            std::string_view old_text, std::string_view new_text) {
    const std::string name = RecoveryName(file);
    const std::string header = std::string(kRecoveryMagic) + " " + std::to_string(old_text.size()) + " " +
                               std::to_string(new_text.size()) + "\n";
    if (header.size() + old_text.size() + new_text.size() > kLongestRecoveryCopy) {
      return errors::New("no recovery copy could be made: the old and the new text pass " +
                         std::to_string(kLongestRecoveryCopy) + " bytes");
    }
    std::string last_error = "no directory of the user's own that only they may write";
    for (const std::string& dir : dirs) {
      struct stat dir_status;
      Fd dir_fd = OpenTrustedDirectory(dir, dir_status);
      if (dir_fd.get() < 0) continue;
      const std::string path = base::JoinPath({dir, name});
      // Private to the user: it holds the tokens of the file. O_EXCL and
      // O_NOFOLLOW make sure the bytes go into a new file of our own.
      Fd copy(::openat(dir_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (copy.get() < 0) {
        last_error = SystemError("open", path, errno).message();
        continue;
      }
      RecoveryFile recovery(std::move(dir_fd), name);
      // Exactly 0600 whatever the file-creation mask, as a trusted copy is.
      // Made by root in the directory of the file's owner, theirs, so that
      // their own next run can put a torn file right; in anyone else's
      // directory root's, or that user could read the file's text.
      errors::Status written;
      if (::fchmod(copy.get(), 0600) != 0) written = SystemError("chmod", path, errno);
      if (written && dir_status.st_uid == file.st_uid) {
        if (auto given = base::GiveToDirectoryOwner(copy.get(), dir); !given) {
          written = SystemError("chown", path, given.error());
        }
      }
      if (written) written = WriteAll(copy.get(), header, path);
      if (written) written = WriteAll(copy.get(), old_text, path);
      if (written) written = WriteAll(copy.get(), new_text, path);
      if (written && ::fsync(copy.get()) != 0) written = SystemError("sync", path, errno);
      if (written && copy.Close() != 0) written = SystemError("close", path, errno);
      // The name too must survive a crash before the file is touched.
      if (written && ::fsync(recovery.dir_.get()) != 0) written = SystemError("sync", dir, errno);
      if (written) return recovery;
      last_error = written.error().message();
      recovery.Remove();
    }
    return errors::New("no recovery copy could be made: " + last_error);
  }

  RecoveryFile(RecoveryFile&&) = default;
  RecoveryFile& operator=(RecoveryFile&&) = default;

  // Removes the copy, once the file holds a whole text again.
  void Remove() {
    if (dir_.get() >= 0 && ::unlinkat(dir_.get(), name_.c_str(), 0) == 0) (void)::fsync(dir_.get());
    dir_ = Fd();
  }

 private:
  RecoveryFile(Fd dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {}
  Fd dir_;
  std::string name_;
};

// Writes `text` over the open file in place, so that a failure or a kill at
// any step leaves the old text, the new one, or a recovery copy from which
// RecoverInterruptedSave puts the old text back:
//   1. the old and the new text go to a recovery copy, flushed;
//   2. the room for a longer text is reserved before a byte changes, so that
//      a full file system fails here and not half-way;
//   3. the new text is written over the old and flushed; only then is a
//      longer old text cut to the new length, and flushed;
//   4. the recovery copy is removed.
// A failure after step 1 puts the old text back; if even that fails, the
// copy stays for the next reader.
errors::Status WriteInPlace(int fd, const std::string& target, const struct stat& existing, std::string_view text,
                            const std::vector<std::string>& recovery_dirs) {
  auto old_text = ReadAllAt(fd, target, SIZE_MAX);
  if (!old_text) return old_text.error();
  auto recovery = RecoveryFile::Write(recovery_dirs, existing, *old_text, text);
  if (!recovery) return errors::Wrap(recovery.error(), "write " + errors::EscapeControls(target) + " in place");

  const auto written = [&]() -> errors::Status {
    // FALLOC_FL_KEEP_SIZE: reserved, not yet part of the file, so readers
    // still see the old text. A file system that cannot reserve (EOPNOTSUPP)
    // is written without; a failure then still puts the old text back.
    if (text.size() > old_text->size() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      return SystemError("reserve space for", target, errno);
    }
    if (auto over = OverwriteFromStart(fd, text, target); !over) return over;
    if (::fsync(fd) != 0) return SystemError("sync", target, errno);
    if (text.size() < old_text->size()) {
      if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        return SystemError("truncate", target, errno);
      }
      if (::fsync(fd) != 0) return SystemError("sync", target, errno);
    }
    return {};
  }();
  if (written) {
    recovery->Remove();
    return {};
  }
  if (PutBack(fd, *old_text, target)) recovery->Remove();
  return written;
}

}  // namespace

errors::Status SaveFile(const std::string& path, std::string_view text, const std::vector<std::string>& recovery_dirs) {
  auto target = FinalTarget(path);
  if (!target) return target.error();

  // Opening the file for writing asks the kernel the question that counts
  // (mode bits, ACLs, read-only mounts): a file the caller may not write is
  // refused here, before anything changes. Reading too, because a write in
  // place first keeps the old text. The chain of links was resolved above, so
  // none is followed now; non-blocking, so that a FIFO cannot hang the open
  // (it makes no difference to a regular file).
  Fd file(::open(target->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat existing {};
  if (file.get() >= 0) {
    if (::fstat(file.get(), &existing) != 0) return SystemError("stat", *target, errno);
    if (!S_ISREG(existing.st_mode)) return NotRegularFile(*target);
  } else if (errno == EISDIR) {
    return NotRegularFile(*target);
  } else if (errno != ENOENT) {
    return SystemError("open", *target, errno);
  }
  const bool exists = file.get() >= 0;

  // A rename would give a file with other hard links a new inode of its own
  // and leave the other names on the old text, so such a file is written in
  // place from the start.
  if (!exists || existing.st_nlink == 1) {
    auto replaced = ReplaceThroughTempFile(*target, text, exists ? &existing : nullptr);
    if (!replaced) return replaced.error();
    if (*replaced) return {};
  }

  if (exists) {
    if (auto written = WriteInPlace(file.get(), *target, existing, text, recovery_dirs); !written) return written;
    if (file.Close() != 0) return SystemError("close", *target, errno);
    return {};
  }

  // The temporary file could not be made beside a missing file; making the
  // file itself is the last try. There is no old text to keep; a file this
  // write leaves cut is removed.
  Fd created(::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (created.get() < 0) return SystemError("open", *target, errno);
  errors::Status written;
  if (auto given = base::GiveToDirectoryOwner(created.get(), base::DirPath(*target)); !given) {
    written = SystemError("chown", *target, given.error());
  }
  if (written) written = WriteAll(created.get(), text, *target);
  if (written && ::fsync(created.get()) != 0) written = SystemError("sync", *target, errno);
  if (written && created.Close() != 0) written = SystemError("close", *target, errno);
  if (!written) ::unlink(target->c_str());
  return written;
}

errors::Status RecoverInterruptedSave(const std::string& path, const std::vector<std::string>& recovery_dirs) {
  // A broken chain of links, like a missing file, has nothing to recover;
  // the read that follows reports it.
  auto target = FinalTarget(path);
  if (!target) return {};
  struct stat file_stat;
  if (::stat(target->c_str(), &file_stat) != 0 || !S_ISREG(file_stat.st_mode)) return {};
  const std::string name = RecoveryName(file_stat);
  for (const std::string& dir : recovery_dirs) {
    // The usual case, no copy, costs one failed open. Only a copy as this
    // program leaves it, in a directory that only its owner may write, is
    // trusted; anything else at the name is left alone, neither obeyed nor
    // removed.
    const std::string copy_path = base::JoinPath({dir, name});
    Fd copy(::open(copy_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (copy.get() < 0) continue;
    struct stat dir_status;
    Fd dir_fd = OpenTrustedDirectory(dir, dir_status);
    struct stat copy_stat;
    if (dir_fd.get() < 0 || ::fstat(copy.get(), &copy_stat) != 0 || !IsTrustedCopy(copy_stat, file_stat.st_uid)) {
      continue;
    }
    auto copy_text = ReadAllAt(copy.get(), copy_path, kLongestRecoveryCopy);
    if (!copy_text) return copy_text.error();
    const auto parsed = ParseRecoveryCopy(*copy_text);
    if (parsed) {
      Fd file(::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (file.get() < 0) return SystemError("open", *target, errno);
      auto current = ReadAllAt(file.get(), *target, SIZE_MAX);
      if (!current) return current.error();
      if (*current != parsed->old_text && *current != parsed->new_text &&
          IsTornWrite(*current, parsed->old_text, parsed->new_text)) {
        // Opened for writing only now: a reader that may not write the file
        // leaves a torn one, and its copy, to one that may.
        file = Fd(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (file.get() < 0) return SystemError("open", *target, errno);
        if (auto put_back = PutBack(file.get(), parsed->old_text, *target); !put_back) return put_back;
      }
    }
    // Whole again, or cut before the file was touched, or the file was
    // written since by someone else: the copy has served.
    if (::unlinkat(dir_fd.get(), name.c_str(), 0) == 0) (void)::fsync(dir_fd.get());
  }
  return {};
}

void RemoveTempLeftover(const std::string& path) {
  // Failures are left to the write that follows: it reports a broken chain of
  // links itself, and writes in place past a leftover it may not remove.
  auto target = FinalTarget(path);
  if (target) (void)::unlink(TempName(*target).c_str());
}

}  // namespace dral::config::internal
