#include "config_cmd.h"

#include <string>
#include <vector>

#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/config/store.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/output.h"

namespace hello_plugin {
namespace {

constexpr const char* kKey = "cli.ceipOptIn";

errors::Status Show(cli::Command& command, const std::vector<std::string>&) {
  logging::V(6).Infof("reading %s from the client configuration", kKey);
  auto value = config::GetCEIPOptIn();
  if (!value) {
    // The cause is for --verbose 4 and above; the user sees the fixed message.
    return logging::Failed(std::string("failed to read ") + kKey, value.error(),
                           "failed to read the client configuration", {"key", kKey});
  }

  // In the form -o names (the flag accepts table, json and yaml only), on
  // the command's own output.
  auto writer = plugin::NewOutputWriter(command, {"key", "value"});
  if (!writer) return std::unexpected(writer.error());
  writer->AddRow({kKey, *value});
  writer->Render();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewConfigCmd() {
  auto group = std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "config",
      .short_description = "Show what the shared client configuration holds",
  });
  auto& command = group->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "show",
      .short_description = "Show whether the user takes part in the CEIP",
      .example = "dral hello config show --output json",
      .args = cli::ExactArgs(0),
      .handler = Show,
  }));
  plugin::AddOutputFlag(command);
  return group;
}

}  // namespace hello_plugin
