// files: whole files read and written through descriptors, and directories
// made with their parents.
//
//   auto text = base::ReadRegularFile(path, 1 << 20);     // nullopt: no such file
//   if (!text) return errors::New(text.error());          // "open /x: Permission denied"
//   if (auto made = base::MakeDirectories("/home/ann/.config/dral", 0755); !made) ...
//   if (auto written = base::WriteAll(fd, bytes); !written) ... // written.error() is the errno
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

// Writes all of `bytes`, again after a short write or an interrupted call.
// The errno of the write that failed.
std::expected<void, int> WriteAll(int fd, std::string_view bytes);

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
