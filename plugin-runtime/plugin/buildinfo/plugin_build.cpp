// The plugin's own build values: compiled into the plugin (not into the
// runtime library) with PLUGIN_VERSION and PLUGIN_BUILD_SHA defined as string
// literals, so that every plugin built on one installed runtime reports its
// own version and revision. plugin_runtime_build_info
// (PluginRuntimeBuildInfo.cmake) adds this file and the two definitions to a
// CMake target; other builds compile it with -DPLUGIN_VERSION='"v1.0.0"'
// -DPLUGIN_BUILD_SHA='"abc1234"'.
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"

#ifndef PLUGIN_VERSION
#error "PLUGIN_VERSION must be defined by the plugin's build"
#endif
#ifndef PLUGIN_BUILD_SHA
#error "PLUGIN_BUILD_SHA must be defined by the plugin's build"
#endif

namespace dral::buildinfo {

// Constant-initialised: usable from any other start-up code (the plugin's
// descriptor is filled while the program starts).
constinit const std::string_view Version = PLUGIN_VERSION;
constinit const std::string_view SHA = PLUGIN_BUILD_SHA;

}  // namespace dral::buildinfo
