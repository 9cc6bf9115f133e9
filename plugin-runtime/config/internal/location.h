// location internals: the steps behind LocalDir and ClientConfigPath, open to
// tests so that the order of the checks can be seen.
//
//   auto dir = config::internal::localDirPath(".config/dral");
//   auto cfg = config::internal::clientConfigPath([] { return config::LocalDir(); });
//   auto where = config::internal::FindLocation();   // once per operation, passed down
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"

namespace dral::config::internal {

// The local directory below the home directory.
inline constexpr std::string_view kLocalDralDir = ".config/dral";

using LocalDirProvider = std::function<errors::Result<std::string>()>;

// $HOME joined with the sub-path.
errors::Result<std::string> localDirPath(std::string_view sub_path);

// The provider is asked first, so a missing home directory fails even when
// DRAL_CONFIG is set.
errors::Result<std::string> clientConfigPath(const LocalDirProvider& local_dir);

// Where one read or update finds the configuration and the user's
// directories: HOME and DRAL_CONFIG read once, and the paths passed down to
// every step (the lock, the recovery, the read, the write) rather than
// worked out again by each.
struct Location {
  std::string config_path;  // ClientConfigPath's answer
  std::string local_dir;    // LocalDir's answer
  std::string home_dir;     // the home directory itself
};

// Fails as ClientConfigPath does (no HOME).
errors::Result<Location> FindLocation();

// The configuration path of a location, or the failure to find it: what the
// configuration lock takes (lock.h).
inline errors::Result<std::string> PathOf(const errors::Result<Location>& location) {
  if (!location) return location.error();
  return location->config_path;
}

}  // namespace dral::config::internal
