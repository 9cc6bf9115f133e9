#include "greet_cmd.h"

#include <string>
#include <vector>

#include "plugin-runtime/cli/args.h"

namespace hello_plugin {

std::unique_ptr<dral::cli::Command> NewGreetCmd() {
  return std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "greet NAME...",
      .short_description = "Greet up to three people by name",
      .example = "dral hello greet Ada Alan",
      .args = dral::cli::RangeArgs(1, 3),
      .handler = [](dral::cli::Command& command, const std::vector<std::string>& names) -> dral::errors::Status {
        // Through the command's output, so that whoever runs the command
        // (the harness of the tests, too) receives the lines.
        for (const std::string& name : names) command.WriteOut("Hello, " + name + "!\n");
        return {};
      },
  });
}

}  // namespace hello_plugin
