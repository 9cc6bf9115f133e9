// Test helpers of the configuration module: environment variables set for a
// scope, one scratch directory per test binary that is removed when the
// binary ends, and whole-file reads and writes.
//
//   config::testing::ScopedEnv home("HOME", dir);
//   std::string dir = config::testing::FreshDir("my_case");   // empty, inside the binary's scratch
#pragma once

#include <optional>
#include <string>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace dral::config::testing {

// Sets (or, for nullopt, unsets) the variable; puts the old state back at the end.
using base::testing::ScopedEnv;
// Writes the file, creating parent directories; aborts on failure.
using base::testing::WriteFile;

// A new empty directory below the binary's scratch directory, which
// outlives every test and is removed at exit.
std::string FreshDir(const std::string& name);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace dral::config::testing
