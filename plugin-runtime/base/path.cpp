/*
 * Cleans and splits paths by their text, and follows a chain of symbolic links on disk. JoinPath
 * and DirPath pass their result through CleanPath, while BaseName returns its piece as it stands.
 * FinalTarget alone makes system calls, and uses DirPath and JoinPath to turn a relative link into
 * the next path to look at.
 */
#include "plugin-runtime/base/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dral::base {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // `floor` is where ".." can no longer remove anything: just after the root,
  // or after the leading ".." elements of a relative path.
  size_t floor = out.size();
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(i, end - i);
    i = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        // Drop the last element and the slash before it.
        size_t cut = out.rfind('/');
        // Never cuts below the floor: for "/a/.." the slash is at 0 and the floor at 1, so the
        // root slash stays; for "a/.." there is no slash and `out` becomes empty.
        if (cut == std::string::npos || cut < floor) cut = floor;
        out.resize(cut);
        continue;
      }
      if (rooted) continue;  // "/.." is "/"
      if (!out.empty()) out.push_back('/');
      out += "..";
      floor = out.size();
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out.push_back('/');
    out.append(element);
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return CleanPath(joined);
}

std::string DirPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that "/cfg.yaml" gives "/" and not the "." of an empty path.
  return CleanPath(path.substr(0, slash + 1));
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::expected<std::string, PathFailure> FinalTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return target;
      return std::unexpected(PathFailure{"lstat", target, errno});
    }
    if (!S_ISLNK(st.st_mode)) return target;
    // One byte more than the link's reported length: a read that fills the buffer may have been
    // cut short, and fails below instead of yielding a truncated target.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return std::unexpected(PathFailure{"readlink", target, errno});
    if (static_cast<size_t>(n) >= link.size()) return std::unexpected(PathFailure{"readlink", target, ENAMETOOLONG});
    link.resize(static_cast<size_t>(n));
    // A link "../c" at "/a/b/l" leads to "/a/c".
    target = link.starts_with('/') ? link : JoinPath({DirPath(target), link});
  }
  return std::unexpected(PathFailure{"resolve", path, ELOOP});
}

}  // namespace dral::base
