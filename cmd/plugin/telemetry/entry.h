// entry: what the telemetry executable does between start and exit.
//
//   static plugin::PluginDescriptor descriptor = telemetry::NewDescriptor();
//   int main(int argc, char** argv) { return telemetry::Run(descriptor, {argv + 1, argv + argc}); }
//
// Run builds the plugin object (ending the process with status 1 when the
// descriptor is invalid), installs the verbosity hook, adds the
// cli-usage-analytics group and runs the command named by the arguments.
#pragma once

#include <string>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/descriptor.h"

namespace telemetry {

// The plugin's descriptor, with the version and revision of this build.
plugin::PluginDescriptor NewDescriptor();

// Runs the plugin with the command line `args` (without the program name)
// and returns the exit status: 0 on success, 1 on failure. The descriptor
// must outlive the call.
int Run(plugin::PluginDescriptor& descriptor, const std::vector<std::string>& args);

// The root's persistent pre-run hook: applies --verbose above 0 to the
// logger; 0 or below keeps the level chosen by the environment or the
// default. Fails when the flag cannot be read as a 32-bit integer.
errors::Status ApplyVerbosity(cli::Command& command, const std::vector<std::string>& args);

}  // namespace telemetry
