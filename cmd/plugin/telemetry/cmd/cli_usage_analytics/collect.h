// collect: the `collect` command of the cli-usage-analytics group. When the
// user has opted in to CEIP it uploads the usage rows the host tool recorded
// and deletes them, all within --timeout seconds (2 by default).
//
//   group.AddCommand(cli_usage_analytics::CollectCmd());   // the process-wide object
//   auto fresh = cli_usage_analytics::NewCollectCmd();      // one of its own (tests)
//   // dral telemetry cli-usage-analytics collect -q -t 5
//
// The service is production unless DRAL_CLI_LUMBROOK_ENVIRONMENT says
// "staging" (either in any letter case); both addresses are settings of the
// build.
//
// Two switches in the environment, each on when set to anything but "" or
// "0": DO_NOT_TRACK makes collect return success at once, as if the user had
// opted out, without opening anything; DRAL_CLI_TELEMETRY_DEBUG writes every
// batch that collect would send to standard error as indented JSON, whether
// or not the user opted in, and sends and deletes nothing (DO_NOT_TRACK does
// not stop it).
#pragma once

#include <memory>
#include <string>

#include "cmd/plugin/telemetry/database/drainer.h"
#include "cmd/plugin/telemetry/lumbrook/writer.h"
#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/log/log.h"

namespace cli_usage_analytics {

// A new `collect` command with its -q/--quiet and -t/--timeout flags and its
// handler, which reads the flags' values from the command it runs as.
std::unique_ptr<dral::cli::Command> NewCollectCmd();

// The process-wide `collect` command, made by NewCollectCmd on first use.
dral::cli::Command& CollectCmd();

// Sets quiet mode and returns the drainer's logger: level 1, named
// "database_drainer".
dral::logging::LoggerImpl ConfigureLogger(bool quiet);

// The opt-in decision and the database path from the client configuration,
// waiting for the configuration lock no longer than the deadline. Fails with
// "failed to get the CEIP status", "failed to get telemetry source file path"
// or "source DB doesn't exist or not readable".
dral::errors::Result<database::DrainConfig> CreateDrainConfig(const dral::deadline::Deadline& deadline);

// True when the path names something that exists and is not a directory
// (symbolic links followed).
bool dbFileExists(const std::string& path);

// The uploader for the service DRAL_CLI_LUMBROOK_ENVIRONMENT selects.
lumbrook::Writer CreateLumbrookWriter();

}  // namespace cli_usage_analytics
