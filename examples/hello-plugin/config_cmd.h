// config_cmd: the `config` command group of the hello plugin.
//
//   dral::plugin::Main(descriptor, argc, argv, hello_plugin::NewConfigCmd());
//   //   hello config greeting Hi       stores "Hi" as the plugin's greeting
//   //   hello config greeting          Hi
//   //   hello config show              KEY       VALUE
//   //                                  greeting  Hi
//   //   hello config show -o json      [{"key": "greeting", "value": "Hi"}] (indented)
//
// `greeting` reads or sets the plugin's own setting, plugins.hello.greeting,
// in the shared client configuration (under the configuration lock that the
// host tool and every plugin share); "Hello" until one is set. `show` reads
// the plugin's settings from that file, logs at level 6 and prints them
// through the output writer, empty where nothing is set.
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"

namespace hello_plugin {

// The group with its commands, `show` and `greeting`, attached.
std::unique_ptr<dral::cli::Command> NewConfigCmd();

}  // namespace hello_plugin
