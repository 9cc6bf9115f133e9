// The telemetry plugin executable.
#include <string>
#include <vector>

#include "cmd/plugin/telemetry/entry.h"
#include "plugin-runtime/process/process.h"

namespace {

// The one descriptor of the run, filled from the build information while the
// program starts; the plugin object and its standard commands refer to it
// until the process ends.
plugin::PluginDescriptor descriptor = telemetry::NewDescriptor();

}  // namespace

int main(int argc, char** argv) {
  // Before anything reads the configuration and its tokens.
  process::Protect();
  return telemetry::Run(descriptor, std::vector<std::string>(argv + 1, argv + argc));
}
