/*
 * Assembles the command group from its three subcommands. `collect` and `status` are attached by
 * reference to process-wide objects, while `update` is built anew for each group.
 */
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/usage_analytics.h"

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/collect.h"
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/status.h"

namespace cli_usage_analytics {

UsageAnalyticsCmd NewUsageAnalyticsCmd() {
  UsageAnalyticsCmd group{std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "cli-usage-analytics",
      .aliases = {"cua"},
      .short_description = "Manage DRAL CLI Telemetry and Ostrel's Customer Experience Improvement "
                           "Program (CEIP) Participation",
      .long_description = "Manage DRAL CLI Telemetry and Ostrel's Customer Experience Improvement "
                          "Program (CEIP) participation that enables Ostrel to improve its products "
                          "and services",
      // Travels with the tree for the host tool; nothing here reads it.
      .annotations = {{"group", "System"}},
  })};
  // Passed as a reference, so the group does not own it; the static object behind it lives until
  // the process exits.
  group.Cmd->AddCommand(CollectCmd());
  group.Cmd->AddCommand(StatusCmd());
  // Works on `group.Cmd`, so it has to follow the construction above.
  group.initUpdateCmd();
  return group;
}

}  // namespace cli_usage_analytics
