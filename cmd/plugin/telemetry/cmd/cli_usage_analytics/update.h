// update: the `update` command of the cli-usage-analytics group, which
// records the user's CEIP choice (`--opt-in` / `--opt-out`) in the client
// configuration. `UsageAnalyticsCmd::initUpdateCmd` builds it and attaches it
// to the group.
//
//   if (!anyFlagsSet(command)) command.Help();
//   else return UpdateConfigValues(command);
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"

namespace cli_usage_analytics {

// A new `update` command with its two flags and its handler.
std::unique_ptr<dral::cli::Command> NewUpdateCmd();

// True when any flag the command accepts (its own or inherited, such as
// --verbose) appeared on the command line, whatever its value.
bool anyFlagsSet(const dral::cli::Command& command);

// Applies --opt-in / --opt-out: writes "true" or "false" to cli.ceipOptIn and
// confirms on the command's output.
dral::errors::Status UpdateConfigValues(const dral::cli::Command& command);

}  // namespace cli_usage_analytics
