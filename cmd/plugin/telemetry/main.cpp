// The telemetry plugin executable.
#include "cmd/plugin/telemetry/entry.h"
#include "plugin-runtime/deadline/watchdog.h"

namespace {

// The one descriptor of the run, filled from the build information while the
// program starts; the plugin object and its standard commands refer to it
// until the process ends.
dral::plugin::PluginDescriptor descriptor = telemetry::NewDescriptor();

}  // namespace

int main(int argc, char** argv) {
  // collect's deadline bounds the whole process, also the printing of its
  // outcome to a standard stream that nobody reads.
  dral::deadline::Watchdog::WatchUntilExit();
  return telemetry::Main(descriptor, argc, argv);
}
