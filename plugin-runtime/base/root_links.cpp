#include "plugin-runtime/base/root_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "plugin-runtime/base/errno_text.h"

namespace dral::base {
namespace {

// The kernel's own bound on links met while resolving one path.
constexpr int kMostLinks = 40;

struct Resolved {
  std::string path;                 // no link in it; "." in front when relative
  std::optional<struct stat> file;  // what is there; nullopt when missing
};

std::string Join(const std::string& at, std::string_view name) {
  if (at == "/") return "/" + std::string(name);
  return at + "/" + std::string(name);
}

// ".." of a path without links, lexically: its elements are all real
// directories, so dropping the last one is what the kernel does.
std::string Parent(const std::string& at) {
  if (at == "/") return at;
  const size_t slash = at.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? std::string_view(at) : std::string_view(at).substr(slash + 1);
  if (last == "." || last == "..") return at == "." ? ".." : at + "/..";
  if (slash == 0) return "/";
  return at.substr(0, slash);
}

class Walk {
 public:
  explicit Walk(uid_t follower) : follower_(follower) {}

  // Resolves `path` from the resolved directory `at`.
  std::expected<Resolved, std::string> Resolve(std::string at, std::string_view path) {
    if (path.starts_with('/')) at = "/";
    std::optional<struct stat> here;
    bool looked = false;  // whether `here` describes `at`
    while (!path.empty()) {
      const size_t slash = path.find('/');
      const std::string_view name = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        at = Parent(at);
        looked = false;
        continue;
      }
      const std::string next = Join(at, name);
      struct stat status;
      if (::lstat(next.c_str(), &status) != 0) {
        // Nothing to follow past a missing element (or a file used as a
        // directory): the path leads nowhere.
        if (errno == ENOENT || errno == ENOTDIR) return Resolved{next, std::nullopt};
        return std::unexpected(SystemErrorText("lstat", next, errno));
      }
      if (!S_ISLNK(status.st_mode)) {
        at = next;
        here = status;
        looked = true;
        continue;
      }
      if (++links_ > kMostLinks) return std::unexpected(SystemErrorText("resolve", next, ELOOP));
      std::string text(static_cast<size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
      const ssize_t n = ::readlink(next.c_str(), text.data(), text.size());
      if (n < 0) return std::unexpected(SystemErrorText("readlink", next, errno));
      if (static_cast<size_t>(n) >= text.size())
        return std::unexpected(SystemErrorText("readlink", next, ENAMETOOLONG));
      text.resize(static_cast<size_t>(n));
      auto target = Resolve(at, text);
      if (!target) return target;
      if (status.st_uid != follower_) {
        const std::string owner = "a link of user " + std::to_string(status.st_uid);
        if (!target->file) return std::unexpected(next + ": " + owner + " to a missing file");
        if (target->file->st_uid != status.st_uid)
          return std::unexpected(next + ": " + owner + " to a file that is not theirs");
      }
      if (!target->file) return target;
      at = std::move(target->path);
      here = target->file;
      looked = true;
    }
    if (!looked) {
      struct stat status;
      if (::lstat(at.c_str(), &status) != 0) return Resolved{at, std::nullopt};
      here = status;
    }
    return Resolved{at, here};
  }

 private:
  uid_t follower_;
  int links_ = 0;
};

}  // namespace

std::expected<void, std::string> MayFollow(const std::string& path, uid_t follower) {
  Walk walk(follower);
  auto resolved = walk.Resolve(".", path);
  if (!resolved) return std::unexpected(resolved.error());
  return {};
}

std::expected<void, std::string> MayFollowAsRoot(const std::string& path) {
  if (::geteuid() != 0) return {};
  return MayFollow(path, 0);
}

}  // namespace dral::base
