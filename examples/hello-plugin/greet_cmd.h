// greet_cmd: the `greet` command of the hello plugin.
//
//   plugin.AddCommands(hello_plugin::NewGreetCmd());
//   //   hello greet Ada Alan      Hello, Ada!
//   //                             Hello, Alan!
//   //   hello greet               Error: accepts between 1 and 3 arg(s), received 0
//   //                             Usage: ...
//
// It takes one to three names; the command framework counts them before the
// handler runs.
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"

namespace hello_plugin {

std::unique_ptr<dral::cli::Command> NewGreetCmd();

}  // namespace hello_plugin
