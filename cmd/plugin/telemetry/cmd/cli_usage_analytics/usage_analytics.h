// usage_analytics: the `cli-usage-analytics` command group (alias `cua`), the
// plugin's own commands under its root.
//
//   cli_usage_analytics::UsageAnalyticsCmd group = cli_usage_analytics::NewUsageAnalyticsCmd();
//   plugin.AddCommands(std::move(group.Cmd));   // collect, status, update below it
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"

namespace cli_usage_analytics {

struct UsageAnalyticsCmd {
  // The group command; it owns `update` and refers to the process-wide
  // `collect` and `status` commands.
  std::unique_ptr<dral::cli::Command> Cmd;

  // Builds the `update` command and attaches it to `Cmd` (update.cpp).
  void initUpdateCmd();
};

// The group with `collect`, `status` and `update` attached, in that order.
UsageAnalyticsCmd NewUsageAnalyticsCmd();

}  // namespace cli_usage_analytics
