#include "config_cmd.h"

#include <iostream>
#include <string>
#include <vector>

#include "plugin-runtime/component/output_writer.h"
#include "plugin-runtime/config/store.h"
#include "plugin-runtime/log/log.h"

namespace hello_plugin {
namespace {

constexpr const char* kKey = "cli.ceipOptIn";

errors::Status Show(cli::Command& command, const std::vector<std::string>&) {
  auto format = command.Get<cli::String>("output");
  if (!format) return std::unexpected(format.error());

  logging::V(6).Infof("reading %s from the client configuration", kKey);
  auto value = config::GetCEIPOptIn();
  if (!value) {
    // The cause is for --verbose 4 and above; the user sees the fixed message.
    return logging::Failed(std::string("failed to read ") + kKey, value.error(),
                           "failed to read the client configuration", {"key", kKey});
  }

  // Any format but json, yaml and listtable is a table.
  auto writer = component::NewOutputWriterWithOptions(std::cout, *format, {}, {"key", "value"});
  writer.AddRow({kKey, *value});
  writer.Render();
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
      .handler = Show,
  }));
  command.Flags().Add<cli::String>("output", 'o', "table", "output format: table, json or yaml");
  return group;
}

}  // namespace hello_plugin
