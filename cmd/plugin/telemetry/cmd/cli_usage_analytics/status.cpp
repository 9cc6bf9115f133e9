/*
 * Reads the stored CEIP choice and prints it as one sentence. The handler gets a boolean from
 * newTelemetryStatusFromConfig, which separates no choice, a valid choice and an unreadable one,
 * and passes it to printStatus. An error ends the run before anything is written to the command's
 * output.
 */
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/status.h"

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/ceip_options.h"
#include "plugin-runtime/config/types/client_config.h"
#include "plugin-runtime/log/log.h"

namespace cli_usage_analytics {
namespace {

dral::errors::Status status(dral::cli::Command& command, const std::vector<std::string>&) {
  auto opted_in = newTelemetryStatusFromConfig();
  if (!opted_in) {
    return dral::logging::Failed("failed to get telemetry status", opted_in.error(), "failed to get telemetry status");
  }
  printStatus(command, *opted_in);
  return {};
}

}  // namespace

std::unique_ptr<dral::cli::Command> NewStatusCmd() {
  return std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "status",
      .short_description = "Prints status of local telemetry configuration",
      .example = "dral telemetry cli-usage-analytics status",
      .handler = status,
  });
}

dral::cli::Command& StatusCmd() {
  // A function-local static is initialised once, even if first calls race, and lives until the
  // process exits, so the returned reference stays valid.
  static const std::unique_ptr<dral::cli::Command> command = NewStatusCmd();
  return *command;
}

dral::errors::Result<bool> newTelemetryStatusFromConfig() {
  auto value = GetCEIPOptIn();
  if (!value) return dral::logging::Failed("failed to get CEIP flag", value.error(), "failed to get CEIP flag");
  // An empty value counts as opted out, not as a parse failure, so it has to be caught before
  // ParseBool.
  if (value->empty()) return false;
  auto opted_in = dral::config::types::ParseBool(*value);
  // Text such as "yes" or "tRUE" ends here as an error; it is not taken for an opt-out.
  if (!opted_in) return dral::logging::Failed("failed to get CEIP flag", opted_in.error(), "failed to parse CEIP flag");
  return opted_in;
}

void printStatus(const dral::cli::Command& command, bool opted_in) {
  command.WriteOut(opted_in ? "You have OPTED IN Customer Experience Improvement Program (CEIP) of Ostrel\n"
                            : "You have OPTED OUT of Customer Experience Improvement Program (CEIP) of Ostrel\n");
}

}  // namespace cli_usage_analytics
