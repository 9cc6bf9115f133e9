// ceip_options: the telemetry plugin's own keys of the shared client
// configuration: the user's CEIP choice (cli.ceipOptIn) and the usage
// database (cli.telemetry).
//
//   auto optIn = cli_usage_analytics::GetCEIPOptIn();     // "true", "false", "" ...
//   if (auto set = cli_usage_analytics::SetCEIPOptIn("true"); !set) ...;
//   auto telemetry = cli_usage_analytics::GetCLITelemetryOptions();
//   if (telemetry) open(telemetry->Source);
//
// Each reads the file anew under the configuration lock that the host tool
// and every plugin share; the update changes only cli.ceipOptIn (other
// sections, comments, key order and quoting stay).
#pragma once

#include <string>
#include <string_view>

#include "plugin-runtime/config/types/client_config.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace cli_usage_analytics {

// The readers wait for the configuration lock up to 600 seconds and stop the
// process when they cannot take it; given a deadline, they wait for another
// holder only until it has passed and then fail instead (every other lock
// failure still stops the process).

// The text under cli.ceipOptIn: empty when cli has no ceipOptIn; the error
// "ceipOptIn not found" when there is no cli section.
dral::errors::Result<std::string> GetCEIPOptIn(const dral::deadline::Deadline* deadline = nullptr);

// Writes the text to cli.ceipOptIn, creating cli (and the file) when missing.
// Writes nothing when the file already holds that text. The lock is held
// from the first read to the end of the write.
dral::errors::Status SetCEIPOptIn(std::string_view value);

// The cli.telemetry section; "telemetry not found" when it is absent.
dral::errors::Result<dral::config::types::TelemetryOptions> GetCLITelemetryOptions(
    const dral::deadline::Deadline* deadline = nullptr);

}  // namespace cli_usage_analytics
