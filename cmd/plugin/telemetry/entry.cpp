#include "cmd/plugin/telemetry/entry.h"

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/usage_analytics.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/main.h"

namespace telemetry {

dral::plugin::PluginDescriptor NewDescriptor() {
  return dral::plugin::PluginDescriptor{
      .Name = "telemetry",
      .Description = "Telemetry for DRAL Workload CLI",
      .Version = std::string(dral::buildinfo::Version),
      .BuildSHA = std::string(dral::buildinfo::SHA),
      .Group = "Run",
  };
}

namespace {

// Built once the plugin object stands, as the group's commands are the last
// part of the tree.
void AddGroup(dral::plugin::Plugin& plugin) { plugin.AddCommands(cli_usage_analytics::NewUsageAnalyticsCmd().Cmd); }

}  // namespace

int Main(dral::plugin::PluginDescriptor& descriptor, int argc, char** argv) {
  return dral::plugin::Main(descriptor, argc, argv, AddGroup);
}

int Run(dral::plugin::PluginDescriptor& descriptor, const std::vector<std::string>& args) {
  return dral::plugin::Run(descriptor, args, AddGroup);
}

}  // namespace telemetry
