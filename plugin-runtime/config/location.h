// location: where the shared client configuration file lives.
//
// The file is "config.yaml" in the local directory ($HOME/.config/dral), unless
// DRAL_CONFIG names another path. The host tool and every plugin agree on these
// rules, so the same file and the same lock are found by all of them.
//
//   auto path = config::ClientConfigPath();
//   if (!path) return errors::Wrap(path.error(), "could not find config path");
//   auto exists = config::FileExists(*path);
#pragma once

#include <string>

#include "plugin-runtime/errors/errors.h"

namespace dral::config {

// $HOME joined with ".config/dral". Fails with "could not locate local dral
// dir: $HOME is not defined" when HOME is unset or empty.
errors::Result<std::string> LocalDir();

// DRAL_CONFIG when it is set (even empty, taken as is), else LocalDir joined
// with "config.yaml". Fails like LocalDir even when DRAL_CONFIG is set.
errors::Result<std::string> ClientConfigPath();

// Whether anything (a directory too) exists at the path, following symbolic
// links. A missing file is false without error; any other failure to look is
// false with the error.
errors::Result<bool> FileExists(const std::string& path);

}  // namespace dral::config
