// hello: the hello plugin's commands and words, added the same way for its
// main and for its tests.
//
//   int main(int argc, char** argv) {
//     return dral::plugin::Main(descriptor, argc, argv, hello_plugin::SetUp);
//   }
//   dral::plugin::testing::Harness harness(descriptor, hello_plugin::SetUp);
//
// The plugin has the runtime's standard commands and --verbose, the group
// `config` (config_cmd.h) and the commands `greet` (greet_cmd.h) and `visit`
// (visit_cmd.h). Its own words, "hello", "greet" and "visit", join the host
// tool's list for `lint`; a failing command shows its usage text only when
// the command line was wrong.
#pragma once

#include "plugin-runtime/plugin/plugin.h"

namespace hello_plugin {

// Adds the plugin's commands and words to a fresh plugin object; main hands
// it to dral::plugin::Main, the tests to their harness.
void SetUp(dral::plugin::Plugin& hello);

}  // namespace hello_plugin
