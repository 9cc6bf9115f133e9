// info: the one-line JSON the `info` command prints for the host tool.
//
//   auto line = plugin::internal::PluginInfoJSON(descriptor, "v1.0.2-dev", "amd64");
//   // {"name":"telemetry",...,"pluginRuntimeVersion":"v1.0.2-dev","binaryArch":"amd64"}
#pragma once

#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/descriptor.h"

namespace dral::plugin::internal {

// Every descriptor field but the hook, in declaration order, then the runtime
// version and the architecture. Empty lists, an empty completion command, an
// empty feature-flag map and a false `hidden` are left out.
errors::Result<std::string> PluginInfoJSON(const PluginDescriptor& descriptor, std::string_view runtime_version,
                                           std::string_view binary_arch);

}  // namespace dral::plugin::internal
