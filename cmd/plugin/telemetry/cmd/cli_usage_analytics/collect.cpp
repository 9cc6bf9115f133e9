#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/collect.h"

#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <memory>

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/ceip_options.h"
#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/root_links.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/deadline/watchdog.h"
#include "plugin-runtime/errors/controls.h"

namespace cli_usage_analytics {

namespace {

constexpr char kProductionBaseURL[] = LUMBROOK_PRODUCTION_URL;
constexpr char kStagingBaseURL[] = LUMBROOK_STAGING_URL;
constexpr char kEndpoint[] = "/lb/api/collectors/dral-cli.v0/batch";

// Seconds as a signed nanosecond count. Zero and below give a deadline that
// has passed already; counts too large for 64 bits (about 292 years) are
// clamped to the largest, which is as good as no limit.
std::chrono::nanoseconds TimeoutDuration(int64_t seconds) {
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  if (seconds <= 0) return std::chrono::nanoseconds(0);
  if (seconds > std::numeric_limits<int64_t>::max() / kNanosPerSecond) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(seconds * kNanosPerSecond);
}

dral::errors::Status collect(dral::cli::Command& command, const std::vector<std::string>&) {
  // Both flags are declared with the command, so reading them cannot fail.
  const bool quiet = command.Flags().Get<dral::cli::Bool>("quiet").value_or(false);
  const int64_t timeout = command.Flags().Get<dral::cli::Int64>("timeout").value_or(2);
  // The debug view shows what a run would send, whatever the user chose:
  // it sends nothing itself, so DO_NOT_TRACK does not stop it.
  const bool debug_view = dral::base::EnvSwitch("DRAL_CLI_TELEMETRY_DEBUG");
  // DO_NOT_TRACK stops sending as an opt-out does, but leaves the stored
  // choice alone: nothing is opened, logged or sent.
  if (dral::base::EnvSwitch("DO_NOT_TRACK") && !debug_view) return {};

  // In the debug view standard error holds the documents alone, as if -q
  // had been given.
  const dral::logging::LoggerImpl log = ConfigureLogger(quiet || debug_view);
  // The deadline bounds the whole run, the wait for another holder of the
  // configuration lock included. Any other failure to take that lock (no
  // HOME, a lock file that cannot be opened) stops the process at once with
  // status 2, as it stops every command.
  auto deadline = dral::deadline::Deadline::After(TimeoutDuration(timeout));
  const dral::deadline::Watchdog watchdog(deadline);  // ends a run still going a second after the deadline
  auto config = CreateDrainConfig(deadline);
  if (!config) {
    deadline.Cancel();
    return dral::logging::Failed("failed to send telemetry data", config.error(), "error creating drain config");
  }
  dral::errors::Status drained;
  if (debug_view) {
    lumbrook::DebugWriter shown;  // standard error
    drained = database::NewDrainer(shown, log, std::move(*config)).Preview(deadline);
  } else {
    lumbrook::Writer writer = CreateLumbrookWriter();
    drained = database::NewDrainer(writer, log, std::move(*config)).Drain(deadline);
  }
  deadline.Cancel();
  return drained;
}

}  // namespace

std::unique_ptr<dral::cli::Command> NewCollectCmd() {
  auto command = std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "collect",
      .short_description = "Collects telemetry data and uploads to the central telemetry",
      .example = "dral telemetry cli-usage-analytics collect -q",
      .handler = collect,
  });
  command->Flags().Add<dral::cli::Bool>("quiet", 'q', false, "disables logging for this command");
  command->Flags().Add<dral::cli::Int64>("timeout", 't', 2, "timeout in seconds for collect command");
  return command;
}

dral::cli::Command& CollectCmd() {
  static const std::unique_ptr<dral::cli::Command> command = NewCollectCmd();
  return *command;
}

dral::logging::LoggerImpl ConfigureLogger(bool quiet_mode) {
  dral::logging::QuietMode(quiet_mode);
  return dral::logging::NewLogger().V(1).WithName("database_drainer");
}

dral::errors::Result<database::DrainConfig> CreateDrainConfig(const dral::deadline::Deadline& deadline) {
  auto opt_in_value = GetCEIPOptIn(&deadline);
  if (!opt_in_value) {
    return dral::logging::Failed("failed to get the CEIP status", opt_in_value.error(), "Failed to get CEIP flag");
  }
  const bool optIn = dral::base::EqualsIgnoringCase(*opt_in_value, "true");

  auto telemetry = GetCLITelemetryOptions(&deadline);
  if (!telemetry) {
    return dral::logging::Failed("failed to get telemetry source file path", telemetry.error(),
                                 "Failed to get telemetry source file path");
  }
  const std::string& path = telemetry->Source;
  if (!dbFileExists(path)) {
    // The path comes from the configuration file.
    dral::logging::V(4).Errorf("Source file %s does not exist", dral::errors::EscapeControls(path));
    return dral::errors::New("source DB doesn't exist or not readable");
  }
  // Root with a user's HOME drains no database that a link of another
  // user's leads to when the file is not theirs, nor makes files beside it.
  if (auto followed = dral::base::MayFollowAsRoot(path); !followed) {
    return dral::errors::New(dral::errors::EscapeControls(followed.error()));
  }
  return database::NewDrainConfig(optIn, path);
}

bool dbFileExists(const std::string& path) {
  // stat would read the path only up to a NUL byte and so admit another file.
  if (dral::base::HoldsNul(path)) return false;
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

lumbrook::Writer CreateLumbrookWriter() {
  const std::string_view environment = dral::base::GetEnvOrEmpty("DRAL_CLI_LUMBROOK_ENVIRONMENT");
  // "prod" and anything unknown mean production.
  const char* base_url = dral::base::EqualsIgnoringCase(environment, "staging") ? kStagingBaseURL : kProductionBaseURL;
  return lumbrook::NewWriter(base_url, kEndpoint);
}

}  // namespace cli_usage_analytics
