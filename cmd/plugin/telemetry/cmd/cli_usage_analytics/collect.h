// collect: the `collect` command of the cli-usage-analytics group.
// (Placeholder until the upload module lands; replaced wholesale then.)
//
//   group.AddCommand(cli_usage_analytics::CollectCmd());   // process-wide object
#pragma once

#include "plugin-runtime/cli/command.h"

namespace cli_usage_analytics {

// The process-wide `collect` command.
cli::Command& CollectCmd();

}  // namespace cli_usage_analytics
