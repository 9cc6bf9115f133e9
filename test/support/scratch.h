// scratch: the runtime's scratch directory and whole-file helpers, under the
// names the end-to-end tests use.
//
//   e2e::ScratchDir home;
//   e2e::WriteFile(home.path() + "/.config/dral/config.yaml", "cli: {}\n");
#pragma once

#include "plugin-runtime/base/testing/scratch.h"

namespace e2e {

using base::testing::Exists;
using base::testing::ReadFile;
using base::testing::ScratchDir;
using base::testing::WriteFile;

}  // namespace e2e
