#include "cmd/plugin/telemetry/entry.h"

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/usage_analytics.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/plugin.h"

namespace telemetry {

plugin::PluginDescriptor NewDescriptor() {
  return plugin::PluginDescriptor{
      .Name = "telemetry",
      .Description = "Telemetry for DRAL Workload CLI",
      .Version = std::string(buildinfo::Version),
      .BuildSHA = std::string(buildinfo::SHA),
      .Group = "Run",
  };
}

errors::Status ApplyVerbosity(cli::Command& command, const std::vector<std::string>&) {
  auto verbose = command.Get<cli::Int32>("verbose");
  if (!verbose) {
    logging::Error(verbose.error(), "failed to read verbose flag");
    return std::unexpected(verbose.error());
  }
  if (*verbose > 0) logging::SetVerbosity(*verbose);
  return {};
}

int Run(plugin::PluginDescriptor& descriptor, const std::vector<std::string>& args) {
  auto made = plugin::NewPlugin(descriptor);
  if (!made) {
    logging::V(4).Error(made.error(), "create plugin instance failed",
                        {"plugin", descriptor.Name, "group", descriptor.Group, "sha", descriptor.BuildSHA,
                         "version", descriptor.Version});
    logging::Fatal(made.error(), "unable to instantiate plugin");
  }
  plugin::Plugin& telemetry = *made;
  telemetry.Cmd->SetPersistentPreRun(ApplyVerbosity);
  telemetry.AddCommands(cli_usage_analytics::NewUsageAnalyticsCmd().Cmd);
  return telemetry.Execute(args) ? 0 : 1;
}

}  // namespace telemetry
