// Entry of the telemetry plugin executable: builds the plugin object from
// the descriptor, installs the verbosity hook, adds the cli-usage-analytics
// group and runs the command the user asked for. Exit status 0 on success,
// 1 on any failure.
#include <string>
#include <vector>

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/usage_analytics.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/plugin.h"

namespace {

// The one descriptor of the run; the plugin object and its standard commands
// refer to it until the process ends.
plugin::PluginDescriptor descriptor{
    .Name = "telemetry",
    .Description = "Telemetry for DRAL Workload CLI",
    .Group = "Run",
};

// Applies --verbose above 0 before any command runs; 0 or below keeps the
// level chosen by the environment or the default.
errors::Status applyVerbosity(cli::Command& command, const std::vector<std::string>&) {
  auto verbose = command.GetInt32("verbose");
  if (!verbose) {
    logging::Error(verbose.error(), "failed to read verbose flag");
    return std::unexpected(verbose.error());
  }
  if (*verbose > 0) logging::SetVerbosity(*verbose);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  descriptor.Version = std::string(buildinfo::Version);
  descriptor.BuildSHA = std::string(buildinfo::SHA);

  auto made = plugin::NewPlugin(descriptor);
  if (!made) {
    logging::V(4).Error(made.error(), "create plugin instance failed",
                        {"plugin", descriptor.Name, "group", descriptor.Group, "sha", descriptor.BuildSHA,
                         "version", descriptor.Version});
    logging::Fatal(made.error(), "unable to instantiate plugin");
  }
  plugin::Plugin& telemetry = *made;
  telemetry.Cmd->SetPersistentPreRun(applyVerbosity);
  telemetry.AddCommands(cli_usage_analytics::NewUsageAnalyticsCmd().Cmd);

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!telemetry.Execute(args)) return 1;
  return 0;
}
