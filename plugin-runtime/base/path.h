// path: slash-separated paths, joined and cleaned by their text, the chain of
// symbolic links at a path followed to its end, and the guard against a NUL
// byte that the system calls would cut a path at.
//
//   base::JoinPath({"/home/ann/", "./.config/dral"})  // "/home/ann/.config/dral"
//   base::DirPath("/tmp/x/cfg.yaml")                   // "/tmp/x"
//   base::BaseName("/tmp/x/cfg.yaml")                  // "cfg.yaml"
//   if (base::HoldsNul(path)) return ...;              // names no file
//   auto target = base::FinalTarget("/home/ann/.config/dral/config.yaml");
//
// JoinPath, CleanPath and DirPath touch nothing on disk: "." and ".." are
// resolved on the text alone, the way the configuration and lock paths are
// derived. FinalTarget reads links, and fails with the errno (and the name
// it met it at), as base does everywhere: the caller words the message.
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dral::base {

// The shortest path naming the same file by lexical processing alone:
// repeated slashes collapse, "." elements go, ".." removes the element before
// it (and is dropped right after the root), no trailing slash. "" gives ".".
std::string CleanPath(std::string_view path);

// The non-empty parts put together with one "/" between them, then cleaned.
// No non-empty part gives ".".
std::string JoinPath(std::initializer_list<std::string_view> parts);

// Everything before the last "/", cleaned; "." when there is no "/".
std::string DirPath(std::string_view path);

// Everything after the last "/" (the whole path when there is none).
std::string BaseName(std::string_view path);

// Whether the path holds a NUL byte. The system calls see a path only up to
// its first NUL, and would act on the file named by its beginning: such a
// path names no file.
inline bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// A system call that failed on a path: its name, the path and the errno.
struct PathFailure {
  std::string operation;
  std::string path;
  int error;
};

// The file that the chain of symbolic links at `path` ends at (the path
// itself when it is no link); that file need not exist. A relative link is
// read from the link's directory (joined with JoinPath). Links in the
// directories above are left to the kernel. Fails on a failed lstat or
// readlink, and after 40 links ("resolve", ELOOP), as the kernel's own bound.
std::expected<std::string, PathFailure> FinalTarget(const std::string& path);

}  // namespace dral::base
