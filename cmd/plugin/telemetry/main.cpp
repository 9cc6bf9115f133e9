// The telemetry plugin executable.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/plugin/telemetry/entry.h"
#include "plugin-runtime/base/standard_streams.h"
#include "plugin-runtime/deadline/watchdog.h"
#include "plugin-runtime/process/process.h"

namespace {

// The one descriptor of the run, filled from the build information while the
// program starts; the plugin object and its standard commands refer to it
// until the process ends.
plugin::PluginDescriptor descriptor = telemetry::NewDescriptor();

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that no file the program opens can be a standard stream.
  if (!base::OpenClosedStandardStreams()) {
    std::fputs("cannot open /dev/null in place of a closed standard stream\n", stderr);
    return 2;
  }
  // Before anything reads the configuration and its tokens.
  process::Protect();
  // collect's deadline bounds the whole process, also the printing of its
  // outcome to a standard stream that nobody reads.
  deadline::Watchdog::WatchUntilExit();
  return telemetry::Run(descriptor, std::vector<std::string>(argv + 1, argv + argc));
}
