#include "plugin-runtime/http/internal/trust.h"

#include <dirent.h>

#include <memory>
#include <string_view>

#include "plugin-runtime/base/hex.h"

namespace dral::http::internal {

namespace {

bool IsHashLinkName(std::string_view name) {
  constexpr size_t kHashDigits = 8;
  if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i < kHashDigits ? !base::IsHexDigit(name[i]) : i > kHashDigits && !base::IsDigit(name[i])) return false;
  }
  return true;
}

}  // namespace

bool HoldsHashLinks(const std::string& directory) {
  if (directory.empty()) return false;
  struct Close {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, Close> dir(::opendir(directory.c_str()));
  if (!dir) return false;
  // The first one is enough: this only tells a hashed directory from one
  // OpenSSL cannot look anything up in.
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsHashLinkName(entry->d_name)) return true;
  }
  return false;
}

Trust ChooseTrust(std::string ca_file, std::string ca_dir, const std::string& default_dir) {
  Trust trust{.ca_file = std::move(ca_file), .ca_dir = std::move(ca_dir), .lookup_dir = {}};
  if (trust.ca_file.empty()) {
    const std::string& directory = trust.ca_dir.empty() ? default_dir : trust.ca_dir;
    if (HoldsHashLinks(directory)) trust.lookup_dir = directory;
  }
  return trust;
}

}  // namespace dral::http::internal
