/*
 * Derives the user's local directory and the configuration file's path from HOME and DRAL_CONFIG.
 * LocalDir, ClientConfigPath and FindLocation share one HOME check and one override rule, so they
 * agree on paths and on the error for a missing HOME. Nothing is cached here: a later call sees a
 * changed environment. FileExists alone looks at the disk.
 */
#include "plugin-runtime/config/location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/config/internal/location.h"

namespace dral::config {
namespace internal {

namespace {

errors::Result<std::string> HomeDir() {
  const auto home = base::GetEnvNonEmpty("HOME");
  if (!home) return errors::Wrap(errors::Error("$HOME is not defined"), "could not locate local dral dir");
  return std::string(*home);
}

}  // namespace

errors::Result<std::string> localDirPath(std::string_view sub_path) {
  auto home = HomeDir();
  if (!home) return home.error();
  return base::JoinPath({*home, sub_path});
}

errors::Result<std::string> clientConfigPath(const LocalDirProvider& local_dir) {
  auto dir = local_dir();
  if (!dir) return dir.error();
  // Set but empty still counts: the host tool then uses the empty path.
  if (const auto override = base::GetEnv("DRAL_CONFIG")) return std::string(*override);
  return base::JoinPath({*dir, "config.yaml"});
}

errors::Result<Location> FindLocation() {
  // HOME asked once: the same answer for all three paths.
  auto home = HomeDir();
  if (!home) return home.error();
  Location location;
  location.local_dir = base::JoinPath({*home, kLocalDralDir});
  location.home_dir = base::JoinPath({*home, ""});
  // Hands back the directory computed above, so HOME is not read a second time and only
  // DRAL_CONFIG is left to decide. The captured reference is used only during this call.
  auto config_path = clientConfigPath([&location]() -> errors::Result<std::string> { return location.local_dir; });
  if (!config_path) return config_path.error();
  location.config_path = std::move(*config_path);
  return location;
}

}  // namespace internal

errors::Result<std::string> LocalDir() { return internal::localDirPath(internal::kLocalDralDir); }

errors::Result<std::string> ClientConfigPath() { return internal::clientConfigPath(LocalDir); }

errors::Result<bool> FileExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  // Kept before building the error can overwrite errno. Only ENOENT means absent; ENOTDIR, for
  // one, is reported as a failure.
  const int err = errno;
  if (err == ENOENT) return false;
  return errors::SystemError("stat", path, err);
}

}  // namespace dral::config
