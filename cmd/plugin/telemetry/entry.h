// entry: what the telemetry executable does between start and exit.
//
//   static dral::plugin::PluginDescriptor descriptor = telemetry::NewDescriptor();
//   int main(int argc, char** argv) { return telemetry::Main(descriptor, argc, argv); }
//
// Main is the runtime's dral::plugin::Main (closed standard streams, process
// protections, the plugin object, --verbose, the run) with the
// cli-usage-analytics group added; Run is the same without the process-wide
// steps, for tests.
#pragma once

#include <string>
#include <vector>

#include "plugin-runtime/plugin/descriptor.h"

namespace telemetry {

// The plugin's descriptor, with the version and revision of this build.
dral::plugin::PluginDescriptor NewDescriptor();

// Runs the plugin with the process's command line and returns the exit
// status: 0 on success, 1 on failure (2 when a closed standard stream cannot
// be opened on /dev/null). The descriptor must outlive the process.
int Main(dral::plugin::PluginDescriptor& descriptor, int argc, char** argv);

// Runs the plugin with the command line `args` (without the program name)
// and returns the exit status: 0 on success, 1 on failure. The descriptor
// must outlive the call.
int Run(dral::plugin::PluginDescriptor& descriptor, const std::vector<std::string>& args);

}  // namespace telemetry
