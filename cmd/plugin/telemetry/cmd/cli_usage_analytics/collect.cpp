// Placeholder so that the program links until the upload module lands.
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/collect.h"

namespace cli_usage_analytics {

cli::Command& CollectCmd() {
  static cli::Command command(cli::CommandOptions{
      .use = "collect",
      .short_description = "Collects telemetry data and uploads to the central telemetry",
      .example = "dral telemetry cli-usage-analytics collect -q",
      .handler = [](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        return errors::New("not implemented");
      },
  });
  return command;
}

}  // namespace cli_usage_analytics
