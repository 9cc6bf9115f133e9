// status: the `status` command of the cli-usage-analytics group, which tells
// the user whether they take part in the Customer Experience Improvement
// Program (CEIP).
//
//   group.AddCommand(StatusCmd());     // the process-wide command object
//   auto fresh = NewStatusCmd();        // one of its own (tests)
//   auto opted_in = newTelemetryStatusFromConfig();   // Result<bool>
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"

namespace cli_usage_analytics {

// A new `status` command, texts and handler filled in.
std::unique_ptr<dral::cli::Command> NewStatusCmd();

// The process-wide `status` command, made by NewStatusCmd on first use.
dral::cli::Command& StatusCmd();

// cli.ceipOptIn read as a boolean: empty means not opted in. Fails with
// "failed to get CEIP flag" (the cause is logged at level 4).
dral::errors::Result<bool> newTelemetryStatusFromConfig();

// Writes the one status line to the command's output.
void printStatus(const dral::cli::Command& command, bool opted_in);

}  // namespace cli_usage_analytics
