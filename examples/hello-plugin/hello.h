// hello: the hello plugin as one object, made the same way for its main and
// for its tests.
//
//   int main(int argc, char** argv) {
//     return dral::plugin::Main(descriptor, argc, argv, hello_plugin::SetUp);
//   }
//   dral::plugin::testing::Harness harness([] { return hello_plugin::NewHello(descriptor); });
//
// The plugin has the runtime's standard commands and --verbose, the groups
// `config` (config_cmd.h) and the command `greet` (greet_cmd.h). Its own
// words, "hello" and "greet", join the host tool's list for `lint`; a
// failing command shows its usage text only when the command line was wrong.
#pragma once

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/plugin.h"

namespace hello_plugin {

// Adds the plugin's commands and words to a fresh plugin object; main hands
// it to dral::plugin::Main.
void SetUp(dral::plugin::Plugin& hello);

// The plugin for one in-process run, as dral::plugin::Main would make it (a tree of
// commands holds the flag values of one command line, so tests make one per
// run). The descriptor must outlive it.
dral::errors::Result<dral::plugin::Plugin> NewHello(dral::plugin::PluginDescriptor& descriptor);

}  // namespace hello_plugin
