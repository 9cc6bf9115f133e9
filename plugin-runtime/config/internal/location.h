// location internals: the steps behind LocalDir and ClientConfigPath, open to
// tests so that the order of the checks can be seen.
//
//   auto dir = config::internal::localDirPath(".config/dral");
//   auto cfg = config::internal::clientConfigPath([] { return config::LocalDir(); });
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

}  // namespace dral::config::internal
