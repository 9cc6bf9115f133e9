// main: a plugin's whole main function in one call.
//
//   plugin::PluginDescriptor descriptor{.Name = "hello", .Description = "...",
//                                       .Version = std::string(buildinfo::Version), .Group = "Run"};
//   int main(int argc, char** argv) {
//     return plugin::Main(descriptor, argc, argv, hello::NewGreetCmd());
//   }
//
// Main does what every plugin process needs, in this order:
//  1. opens /dev/null on each standard stream that is closed, so that no file
//     the plugin opens later takes a stream's number and receives its log
//     lines (when that cannot be done: a message and exit status 2);
//  2. takes the process protections of process::Protect: no core files (the
//     configuration holds the user's tokens), out of memory ends the process
//     with a message, a reader that went away makes writes fail instead of
//     killing the process;
//  3. the rest is Run: the plugin object, --verbose applied, the plugin's
//     commands added, the command line run, and the exit status returned.
//
// Each argument after argv is one of:
//  - a command: std::unique_ptr<cli::Command> (the root takes it) or a
//    cli::Command& that stays owned elsewhere, added under the root;
//  - a function taking plugin::Plugin&, for anything else the plugin sets up
//    (an annotation of the root, say).
// They are applied in the order given. Main must be called once, from main;
// the descriptor must live until the process ends.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/descriptor.h"
#include "plugin-runtime/plugin/plugin.h"

namespace dral::plugin {

// What a plugin adds to the plugin object before the run.
using Setup = std::function<void(Plugin&)>;

// Main without the process-wide steps 1 and 2 (plugin::testing::Harness runs
// a plugin's tests through it): makes the plugin object (NewPlugin; an invalid
// descriptor logs "create plugin instance failed" with the plugin's name,
// group, sha and version at level 4 and ends the process through
// logging::Fatal with "unable to instantiate plugin", exit status 1),
// installs ApplyVerbosity as the root's persistent pre-run hook, applies
// `setup`, runs `args` (the command line without the program name) and
// returns the exit status: 0 on success, 1 on failure.
int Run(PluginDescriptor& descriptor, const std::vector<std::string>& args, const Setup& setup);

// The root's persistent pre-run hook that Run installs: applies --verbose
// above 0 to the logger (logging::SetVerbosity); 0 or below keeps the level
// chosen by DRAL_CLI_LOG_LEVEL or the default. When the flag cannot be read
// as a 32-bit integer, logs "failed to read verbose flag" and fails the
// command with that error. A plugin that installs a persistent pre-run hook
// of its own on the root replaces this one, and calls it from its own.
errors::Status ApplyVerbosity(cli::Command& command, const std::vector<std::string>& args);

// Main with its parts already made into one setup function: steps 1 and 2,
// then Run. What the Main below calls; a plugin calls Main.
int RunProcess(PluginDescriptor& descriptor, int argc, char** argv, const Setup& setup);

template <typename... Parts>
int Main(PluginDescriptor& descriptor, int argc, char** argv, Parts&&... parts) {
  return RunProcess(descriptor, argc, argv, [&](Plugin& plugin) {
    const auto apply = [&plugin]<typename Part>(Part&& part) {
      if constexpr (std::is_invocable_v<Part&, Plugin&>) {
        part(plugin);
      } else {
        plugin.AddCommands(std::forward<Part>(part));
      }
    };
    (apply(std::forward<Parts>(parts)), ...);
  });
}

}  // namespace dral::plugin
