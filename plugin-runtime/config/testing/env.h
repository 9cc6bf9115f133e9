// Test helpers of the configuration module: environment variables set for a
// scope, and one scratch directory per test binary that is removed when the
// binary ends.
//
//   config::testing::ScopedEnv home("HOME", dir);
//   std::string dir = config::testing::FreshDir("my_case");   // empty, inside the binary's scratch
#pragma once

#include <optional>
#include <string>

#include "test/support/scoped_env.h"

namespace config::testing {

// Sets (or, for nullopt, unsets) the variable; puts the old state back at the end.
using e2e::ScopedEnv;

// A new empty directory below the binary's scratch directory. The scratch
// directory outlives every test (the configuration lock caches its path at
// the first acquisition of the process) and is removed at exit.
std::string FreshDir(const std::string& name);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes the file, creating parent directories; aborts on failure.
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace config::testing
