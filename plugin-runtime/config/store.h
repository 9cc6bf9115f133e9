// store: reads and changes the shared client configuration file.
//
// Every operation takes the configuration lock (lock.h) for its file access,
// reads the file anew and works on its YAML node tree, so an update changes
// only the key it means to change: other sections, unknown keys, comments,
// key order and quoting survive.
//
//   auto optIn = config::GetCEIPOptIn();            // "true", "false", "" ...
//   if (auto set = config::SetCEIPOptIn("true"); !set) ...;
//   auto telemetry = config::GetCLITelemetryOptions();
//   if (telemetry) open(telemetry->Source);
#pragma once

#include <string>
#include <string_view>

#include "plugin-runtime/config/types/client_config.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::config {

// The readers wait for the configuration lock up to 600 seconds and stop the
// process when they cannot take it; given a deadline, they wait for another
// holder only until it has passed and then fail instead (every other lock
// failure still stops the process).

// The text under cli.ceipOptIn: empty when cli has no ceipOptIn; the error
// "ceipOptIn not found" when there is no cli section.
errors::Result<std::string> GetCEIPOptIn(const deadline::Deadline* deadline = nullptr);

// Writes the text to cli.ceipOptIn, creating cli (and the file) when missing.
// Writes nothing when the file already holds that text. The lock is held
// from the first read to the end of the write.
errors::Status SetCEIPOptIn(std::string_view value);

// The cli.telemetry section; "telemetry not found" when it is absent.
errors::Result<types::TelemetryOptions> GetCLITelemetryOptions(const deadline::Deadline* deadline = nullptr);

}  // namespace dral::config
