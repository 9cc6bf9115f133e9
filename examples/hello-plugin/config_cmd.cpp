#include "config_cmd.h"

#include <iostream>
#include <string>
#include <vector>

#include "plugin-runtime/component/output_writer.h"
#include "plugin-runtime/config/storage.h"
#include "plugin-runtime/config/store.h"
#include "plugin-runtime/log/log.h"

namespace hello_plugin {
namespace {

constexpr const char* kKey = "cli.ceipOptIn";

errors::Status Show(cli::Command& command, const std::vector<std::string>&) {
  auto format = command.Get<cli::String>("output");
  if (!format) return format.error();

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

constexpr const char* kPlugin = "hello";
constexpr const char* kGreetingKey = "greeting";

// `greeting TEXT` stores the text; `greeting` alone prints what is stored.
errors::Status Greeting(cli::Command& command, const std::vector<std::string>& args) {
  if (args.size() > 1) return errors::New("one greeting at a time, got " + std::to_string(args.size()));
  if (args.size() == 1) {
    if (auto set = config::SetPluginSetting(kPlugin, kGreetingKey, args[0]); !set) {
      return logging::Failed("failed to store the greeting", set.error(), "failed to set the greeting");
    }
    return {};
  }
  auto greeting = config::GetPluginSetting(kPlugin, kGreetingKey);
  if (!greeting) return logging::Failed("failed to read the greeting", greeting.error(), "failed to get the greeting");
  command.WriteOut(greeting->value_or("Hello") + "\n");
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
  group->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "greeting [TEXT]",
      .short_description = "Show the greeting, or store a new one",
      .example = "dral hello config greeting Hi",
      .handler = Greeting,
  }));
  return group;
}

}  // namespace hello_plugin
