// buildinfo: what the build recorded about this executable.
//
//   descriptor.Version = std::string(buildinfo::Version);   // "v8.0.3"
//   descriptor.BuildSHA = std::string(buildinfo::SHA);      // "c87538b"
//   std::string arch(buildinfo::Arch());                   // "amd64"
//
// The values are fixed when the executable is built (the CMake cache
// variables TELEMETRY_VERSION, TELEMETRY_BUILD_SHA and PLUGIN_RUNTIME_VERSION)
// and compiled in, so reading them can never fail and costs nothing.
#pragma once

#include <string_view>

namespace buildinfo {

// The plugin's version, a semantic version with a leading "v" (may be empty
// in a build configured with an empty version).
extern const std::string_view Version;
// The abbreviated source revision of the build.
extern const std::string_view SHA;

// The version of the plugin runtime library the executable was built with;
// empty when the build recorded none.
std::string_view PluginRuntimeVersion();

// The processor architecture the executable was compiled for, by its common
// short name: "amd64", "arm64", "386", "arm", "riscv64", ...
std::string_view Arch();

}  // namespace buildinfo
