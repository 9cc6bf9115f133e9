// The telemetry plugin executable.
#include <string>
#include <vector>

#include "cmd/plugin/telemetry/entry.h"

namespace {

// The one descriptor of the run, filled from the build information while the
// program starts; the plugin object and its standard commands refer to it
// until the process ends.
plugin::PluginDescriptor descriptor = telemetry::NewDescriptor();

}  // namespace

int main(int argc, char** argv) { return telemetry::Run(descriptor, std::vector<std::string>(argv + 1, argv + argc)); }
