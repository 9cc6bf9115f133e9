/*
 * Binds the configuration store to the telemetry plugin's keys: both readers load the client
 * document and pass it to a getter, while the setter hands the store a callback that edits the
 * document.
 */
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/ceip_options.h"

#include "plugin-runtime/config/internal/store.h"

namespace cli_usage_analytics {

namespace store = dral::config::internal;

dral::errors::Result<std::string> GetCEIPOptIn(const dral::deadline::Deadline* deadline) {
  // An unreadable file counts as empty, ending in the getter's "not found" error; broken YAML
  // still returns its own error.
  auto document = store::getClientConfigNode(store::ReadFailure::kTreatAsEmpty, deadline);
  if (!document) return document.error();
  return store::getCEIPOptIn(*document);
}

dral::errors::Result<dral::config::types::TelemetryOptions> GetCLITelemetryOptions(
    const dral::deadline::Deadline* deadline) {
  auto document = store::getClientConfigNode(store::ReadFailure::kTreatAsEmpty, deadline);
  if (!document) return document.error();
  return store::getCLITelemetryOptions(*document);
}

dral::errors::Status SetCEIPOptIn(std::string_view value) {
  return store::UpdateConfig(
      [&](dral::yaml::Node& document) { return store::setCLIOptionsString(document, "ceipOptIn", value); });
}

}  // namespace cli_usage_analytics
