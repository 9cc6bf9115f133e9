// buildinfo: what the build recorded about this executable.
//
//   descriptor.Version = std::string(buildinfo::Version);   // "v8.0.3"
//   descriptor.BuildSHA = std::string(buildinfo::SHA);      // "c87538b"
//   std::string arch(buildinfo::Arch());                   // "amd64"
//
// Two builds meet here. The runtime library records its own version and the
// processor architecture when it is compiled. The plugin's version and
// revision belong to the plugin's build: `Version` and `SHA` are defined by
// plugin_build.cpp compiled into the plugin with PLUGIN_VERSION and
// PLUGIN_BUILD_SHA set, which the CMake function plugin_runtime_build_info
// (PluginRuntimeBuildInfo.cmake) arranges. Everything is compiled in, so
// reading it can never fail and costs nothing.
#pragma once

#include <string_view>

namespace dral::buildinfo {

// The plugin's version, a semantic version with a leading "v" (may be empty
// in a build configured with an empty version). Defined by the plugin.
extern const std::string_view Version;
// The abbreviated source revision of the plugin's build. Defined by the plugin.
extern const std::string_view SHA;

// The version of the plugin runtime library the executable was built with;
// empty when the build recorded none.
std::string_view PluginRuntimeVersion();

// The processor architecture the executable was compiled for, by its common
// short name: "amd64", "arm64", "386", "arm", "riscv64", ...
std::string_view Arch();

}  // namespace dral::buildinfo
