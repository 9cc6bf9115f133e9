#include "cmd/plugin/telemetry/entry.h"

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/usage_analytics.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/main.h"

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

namespace {

// Built once the plugin object stands, as the group's commands are the last
// part of the tree.
void AddGroup(plugin::Plugin& plugin) { plugin.AddCommands(cli_usage_analytics::NewUsageAnalyticsCmd().Cmd); }

}  // namespace

int Main(plugin::PluginDescriptor& descriptor, int argc, char** argv) {
  return plugin::Main(descriptor, argc, argv, AddGroup);
}

int Run(plugin::PluginDescriptor& descriptor, const std::vector<std::string>& args) {
  return plugin::Run(descriptor, args, AddGroup);
}

}  // namespace telemetry
