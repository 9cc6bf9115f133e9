// files: whole files read and written through descriptors, a file replaced
// whole through a temporary file beside it, and directories made with their
// parents.
//
//   auto text = base::ReadRegularFile(path, 1 << 20);     // nullopt: no such file
//   if (!text) return errors::New(text.error());          // "open /x: Permission denied"
//   if (auto made = base::MakeDirectories("/home/ann/.config/dral", 0755); !made) ...
//   if (auto written = base::WriteAll(fd, bytes); !written) ... // written.error() is the errno
//   auto old = base::ReadAll(fd, 1 << 20);                 // at most limit + 1 bytes, from offset 0
//   if (auto put = base::WriteAllAt(fd, text, 0); !put) ... // put.error() is the errno
//   auto replaced = base::ReplaceFile("/home/ann/docs/x.md", page, {.durability = base::Durability::kNone});
//   if (!replaced) ... // replaced.error(): the step that failed, its file and errno
//   base::TempFile temp(dir + "/.page.tmp");   // removed on every way out ...
//   if (::rename(temp.path().c_str(), page.c_str()) == 0) temp.Keep();   // ... unless kept
//
// Failures come back as the text a message shows ("<operation> <path>: <the
// system's text>"), or as the errno where the caller names the file itself.
// Not errors::Result: `errors` is built on base (its escaping uses base's
// text primitives), so base cannot name it; the caller wraps the text or
// errno into its own errors::Error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dral::base {

// The whole content of a regular file (symbolic links followed); nullopt when
// nothing exists at the path. Fails for anything that is not a regular file
// ("read <path>: not a regular file"; a pipe is not waited on) and for read
// errors. Reads at most `limit` + 1 bytes, so a caller can tell that a file
// is too large without holding all of it.
std::expected<std::optional<std::string>, std::string> ReadRegularFile(const std::string& path, size_t limit);

// What the descriptor holds from offset 0 (pread: the file offset stays),
// at most `limit` + 1 bytes, so that a caller can tell a file too large. The
// errno of the read that failed.
std::expected<std::string, int> ReadAll(int fd, size_t limit);

// Writes all of `bytes`, again after a short write or an interrupted call.
// The errno of the write that failed.
std::expected<void, int> WriteAll(int fd, std::string_view bytes);

// Writes all of `bytes` at `offset` on (pwrite: the file offset stays), over
// what is there.
std::expected<void, int> WriteAllAt(int fd, std::string_view bytes, off_t offset);

// What a replacement flushes to disk before it returns.
enum class Durability {
  kNone,              // nothing: a file that can be made again, or a hint
  kFileAndDirectory,  // the new file before the rename, the directory after it
};

// Who owns the file that ReplaceFile makes.
enum class NewOwner {
  kCreator,         // the process, as the open made it
  kDirectoryOwner,  // made by root in another user's directory: that user's (owner.h)
};

// A replacement's policy: its caller states each of these.
struct ReplaceOptions {
  Durability durability = Durability::kFileAndDirectory;
  // The new file's permission bits, before the file-creation mask.
  mode_t mode = 0600;
  // The owner and exact mode of a file the new one takes the place of;
  // given in that order (a change of owner clears the set-user-ID and
  // set-group-ID bits). Where unset, `new_owner` and `mode` decide.
  struct Existing {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  std::optional<Existing> keep;
  NewOwner new_owner = NewOwner::kDirectoryOwner;
  // The temporary file's name, in the target's directory; empty for
  // ".<target's name>.tmp". A caller whose names near the length limit must
  // give one no longer than the target's.
  std::string temp_name;
  // Whether a file already at the temporary name is a leftover of this
  // program's own, killed half-way, to remove before the one retry. Only for
  // a caller that alone writes there (under a lock, or with its process id
  // in the name).
  bool remove_leftover = false;
};

// The step of a replacement that failed, with the file it acted on (the
// temporary one, for the rename too) and the errno.
struct ReplaceFailure {
  enum class Step : uint8_t { kCreate, kOwner, kMode, kWrite, kSync, kClose, kRename };
  Step step;
  std::string path;
  int error;
  // The system call's name, as messages show it: "open", "chown", "chmod",
  // "write", "sync", "close", "rename".
  const char* Operation() const;
};

// Replaces the file at `path` with one that holds exactly `text`, so that a
// reader sees the old file or the new one whole, never a mix: a temporary
// file beside it (created with O_EXCL and O_NOFOLLOW, so a new file of the
// caller's own, never one reached through a link planted at the name) takes
// the text and is renamed over `path`, which replaces the name itself
// (whatever stands there: a file, a link, a pipe). The syncs are the ones
// `options.durability` asks for. Any failure removes the temporary file and
// leaves the target as it was; only a kill between the create and the rename
// leaves the temporary name, which a caller that alone writes there removes
// on its next run (`remove_leftover`). A failed sync of the directory after
// the rename is not reported: the new content is in place by then.
std::expected<void, ReplaceFailure> ReplaceFile(const std::string& path, std::string_view text,
                                                const ReplaceOptions& options);

// Creates the directory and its missing parents, each with the permission
// bits `mode` (before the file-creation mask), the way "mkdir -p" does. An
// existing directory (or a link to one) is fine and stays as it is; the empty
// path names nothing to make. Anything else already at one of the names
// fails ("mkdir <that name>: Not a directory", or "File exists" for a
// dangling link). A directory that root makes in a directory of another
// user is given to that user (owner.h).
std::expected<void, std::string> MakeDirectories(const std::string& dir, mode_t mode);

// Owns the name of a temporary file: removes it when it goes, unless the
// file was kept (renamed into place, say).
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace dral::base
