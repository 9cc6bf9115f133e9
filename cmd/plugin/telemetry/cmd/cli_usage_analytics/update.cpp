/*
 * Stores the user's CEIP choice, or shows the help page when no flag is given. The handler first
 * asks anyFlagsSet whether any flag was given, then leaves the rest to UpdateConfigValues, which
 * looks at the command's own two flags. The choice is stored before success is reported, so a
 * failed write prints no confirmation.
 */
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/update.h"

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/ceip_options.h"
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/usage_analytics.h"
#include "plugin-runtime/log/log.h"

namespace cli_usage_analytics {
namespace {

// Used both to declare the flags and to look them up, so the two names cannot drift apart.
constexpr const char* kOptIn = "opt-in";
constexpr const char* kOptOut = "opt-out";

dral::errors::Status update(dral::cli::Command& command, const std::vector<std::string>&) {
  // Inherited flags count too: `update --verbose 2` skips the help page, then finds neither choice
  // flag set and succeeds without output or a write.
  if (!anyFlagsSet(command)) {
    command.Help();
    return {};
  }
  return UpdateConfigValues(command);
}

}  // namespace

std::unique_ptr<dral::cli::Command> NewUpdateCmd() {
  auto command = std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "update",
      .short_description = "Opt-in or Opt-out of Ostrel's Customer Experience Improvement Program (CEIP)",
      .example = "\n"
                 "# opt into Customer Experience Improvement Program (CEIP)\n"
                 "dral telemetry cli-usage-analytics update --opt-in\n"
                 "# opt out of Customer Experience Improvement Program (CEIP)\n"
                 "dral telemetry cli-usage-analytics update --opt-out",
      .handler = update,
  });
  command->Flags().Add<dral::cli::Bool>(kOptIn, false, "opt into collection of local CLI telemetry");
  command->Flags().Add<dral::cli::Bool>(kOptOut, false, "opt out of collection of local CLI telemetry");
  return command;
}

// The group takes ownership of a new command here, so `Cmd` must already be set.
void UsageAnalyticsCmd::initUpdateCmd() { Cmd->AddCommand(NewUpdateCmd()); }

bool anyFlagsSet(const dral::cli::Command& command) { return command.AllFlags().AnyChanged(); }

dral::errors::Status UpdateConfigValues(const dral::cli::Command& command) {
  // "Set" means given on the command line: --opt-in=false still opts in.
  const dral::cli::FlagSet& flags = command.Flags();
  const bool optIn = flags.Changed(kOptIn);
  const bool opt_out = flags.Changed(kOptOut);
  // Rejected before either write, so a contradictory call leaves the configuration untouched. Past
  // this point at most one of the two branches below runs.
  if (optIn && opt_out) return dral::errors::New("cannot use both flags --opt-in and --opt-out");

  if (optIn) {
    // The value is stored as text, the form in which GetCEIPOptIn hands it back to `status`.
    if (auto set = SetCEIPOptIn("true"); !set) {
      return dral::logging::Failed("fail to toggle CEIP flag", set.error(), "fail to set CEIP flag");
    }
    command.WriteOut("Successfully opted into Customer Experience Improvement Program (CEIP)\n");
  }
  if (opt_out) {
    // Opting out writes an explicit "false" rather than removing the key.
    if (auto set = SetCEIPOptIn("false"); !set) {
      return dral::logging::Failed("fail to toggle CEIP flag", set.error(), "fail to unset CEIP flag");
    }
    command.WriteOut("Successfully opted out of Customer Experience Improvement Program (CEIP)\n");
  }
  return {};
}

}  // namespace cli_usage_analytics
