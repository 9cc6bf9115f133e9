// hello: the hello plugin as one object, made the same way for its main and
// for its tests.
//
//   static plugin::PluginDescriptor descriptor{.Name = "hello", ...};
//   auto made = hello_plugin::NewHello(descriptor);
//   if (!made) ...;
//   return made->Execute({argv + 1, argv + argc}) ? 0 : 1;
//
// The plugin has the runtime's standard commands and --verbose, the groups
// `config` (config_cmd.h) and the command `greet` (greet_cmd.h). Its own
// words, "hello" and "greet", join the host tool's list for `lint`; a
// failing command shows its usage text only when the command line was wrong.
#pragma once

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/plugin.h"

namespace hello_plugin {

// The plugin for one run (a tree of commands holds the flag values of one
// command line). The descriptor must outlive it.
errors::Result<plugin::Plugin> NewHello(plugin::PluginDescriptor& descriptor);

}  // namespace hello_plugin
