// config_cmd: the `config` command group of the hello plugin.
//
//   dral::plugin::Main(descriptor, argc, argv, hello_plugin::NewConfigCmd());
//   //   hello config show              KEY            VALUE
//   //                                  cli.ceipOptIn  true
//   //   hello config show -o json      [{"key": "cli.ceipOptIn", "value": "true"}] (indented)
//   //   hello config greeting Hi       stores "Hi" as the plugin's greeting
//   //   hello config greeting          Hi
//
// `show` reads the user's CEIP choice from the shared client configuration
// (under the configuration lock that the host tool and every plugin share),
// logs what it reads at level 6 and prints it through the output writer.
// `greeting` reads or sets the plugin's own setting, plugins.hello.greeting,
// in that same file; "Hello" until one is set.
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"

namespace hello_plugin {

// The group with its commands, `show` and `greeting`, attached.
std::unique_ptr<dral::cli::Command> NewConfigCmd();

}  // namespace hello_plugin
