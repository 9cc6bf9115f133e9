/*
 * Makes a uniquely named directory and removes its tree on destruction, with helpers for whole
 * files; a failed setup aborts, while errors in the cleanup are ignored.
 */
#include "plugin-runtime/base/testing/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dral::base::testing {

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so `pattern` is the real
  // path only after the call.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telemetry-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Make every directory writable again first: a test may have taken away
  // permissions to provoke a failure.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinks are passed over because changing permissions follows them and could reach outside
    // the tree. A directory is opened up before the next increment descends into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  // The error is not looked at: without the parent directory, opening the file fails and is caught
  // below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.good()) {
    std::fprintf(stderr, "cannot write fixture %s\n", path.c_str());
    std::abort();
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink exists here.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace dral::base::testing
