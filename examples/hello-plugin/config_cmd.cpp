#include "config_cmd.h"

#include <string>
#include <vector>

#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/config/storage.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/output.h"

namespace hello_plugin {
namespace {

constexpr const char* kPlugin = "hello";
constexpr const char* kGreetingKey = "greeting";

// Every setting of the plugin, and what the file holds for each (empty
// when unset).
dral::errors::Status Show(dral::cli::Command& command, const std::vector<std::string>&) {
  dral::logging::V(6).Infof("reading the settings of %s from the client configuration", kPlugin);
  auto greeting = dral::config::GetPluginSetting(kPlugin, kGreetingKey);
  if (!greeting) {
    // The cause is for --verbose 4 and above; the user sees the fixed message.
    return dral::logging::Failed("failed to read the settings", greeting.error(),
                                 "failed to read the client configuration", {"key", kGreetingKey});
  }

  // In the form -o names (the flag accepts table, json and yaml only), on
  // the command's own output.
  auto writer = dral::plugin::NewOutputWriter(command, {"key", "value"});
  if (!writer) return writer.error();
  writer->AddRow({kGreetingKey, greeting->value_or("")});
  writer->Render();
  return {};
}

// `greeting TEXT` stores the text; `greeting` alone prints what is stored.
dral::errors::Status Greeting(dral::cli::Command& command, const std::vector<std::string>& args) {
  if (args.size() == 1) {
    if (auto set = dral::config::SetPluginSetting(kPlugin, kGreetingKey, args[0]); !set) {
      return dral::logging::Failed("failed to store the greeting", set.error(), "failed to set the greeting");
    }
    return {};
  }
  auto greeting = dral::config::GetPluginSetting(kPlugin, kGreetingKey);
  if (!greeting)
    return dral::logging::Failed("failed to read the greeting", greeting.error(), "failed to get the greeting");
  command.WriteOut(greeting->value_or("Hello") + "\n");
  return {};
}

}  // namespace

std::unique_ptr<dral::cli::Command> NewConfigCmd() {
  auto group = std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "config",
      .short_description = "Show and change the plugin's settings",
  });
  auto& command = group->AddCommand(std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "show",
      .short_description = "Show the plugin's settings",
      .example = "dral hello config show --output json",
      .args = dral::cli::ExactArgs(0),
      .handler = Show,
  }));
  dral::plugin::AddOutputFlag(command);
  group->AddCommand(std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "greeting [TEXT]",
      .short_description = "Show the greeting, or store a new one",
      .example = "dral hello config greeting Hi",
      .args = dral::cli::MaximumArgs(1),
      .handler = Greeting,
  }));
  return group;
}

}  // namespace hello_plugin
