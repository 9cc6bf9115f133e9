// testing/commands: the group's configuration commands, `status` and
// `update`, run in the test's own process against a fresh tree each time,
// with a scratch HOME (the runtime's plugin harness).
//
//   ConfigCommands commands;
//   commands.WriteConfig("cli:\n    ceipOptIn: \"true\"\n");
//   dral::plugin::testing::Outcome run = commands.Run({"status"});
//
// The tree is the plugin made as plugin::Main makes it (so --verbose is
// applied), with the two commands made by their factories right below the
// root; the process-wide command objects are never used, since a tree must
// not serve two runs.
#pragma once

#include <string>
#include <vector>

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/status.h"
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/testing/sentences.h"
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/update.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/plugin/plugin.h"
#include "plugin-runtime/plugin/testing/harness.h"

namespace cli_usage_analytics::testing {

class ConfigCommands {
 public:
  ConfigCommands() : harness_(descriptor_, AddCommands) {}

  dral::plugin::testing::Outcome Run(const std::vector<std::string>& args) { return harness_.Run(args); }
  // For the runs that follow, such as DRAL_CLI_LOG_LEVEL.
  void SetEnv(const std::string& name, const std::string& value) { harness_.SetEnv(name, value); }

  std::string ConfigPath() const { return dral::base::testing::ConfigPathIn(harness_.home()); }
  void WriteConfig(const std::string& text) const { dral::base::testing::WriteFile(ConfigPath(), text); }
  std::string ReadConfig() const { return dral::base::testing::ReadFile(ConfigPath()); }
  bool ConfigExists() const { return dral::base::testing::Exists(ConfigPath()); }

 private:
  static void AddCommands(dral::plugin::Plugin& plugin) { plugin.AddCommands(NewStatusCmd(), NewUpdateCmd()); }

  dral::plugin::PluginDescriptor descriptor_{
      .Name = "telemetry", .Description = "Telemetry", .Version = "v0.0.1", .Group = "Run"};
  dral::plugin::testing::Harness harness_;
};

}  // namespace cli_usage_analytics::testing
