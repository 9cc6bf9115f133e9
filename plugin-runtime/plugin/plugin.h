// plugin: the plugin object that every plugin executable of the host tool is
// built around: a validated descriptor, the root command with the standard
// hidden commands and the persistent --verbose flag, and the start of the run.
//
//   static plugin::PluginDescriptor descriptor{.Name = "telemetry", ...};
//   auto made = plugin::NewPlugin(descriptor);
//   if (!made) return fail(made.error());
//   made->AddCommands(std::move(myGroup));         // unique_ptr or Command&
//   if (!made->Execute({argv + 1, argv + argc})) return 1;
//
// The descriptor is not copied: it must outlive the plugin, and the standard
// commands see later changes to it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/descriptor.h"

namespace dral::plugin {

class Plugin {
 public:
  explicit Plugin(std::unique_ptr<cli::Command> root) : Cmd(std::move(root)) {}

  // The root command; owned by the plugin.
  std::unique_ptr<cli::Command> Cmd;

  // Adds the commands, in order, as children of the root, unchecked. Each may
  // be a std::unique_ptr<cli::Command> (the root takes it) or a cli::Command&
  // that stays owned elsewhere.
  template <typename... Commands>
  void AddCommands(Commands&&... commands) {
    (Cmd->AddCommand(std::forward<Commands>(commands)), ...);
  }

  // Passes the root's "target" annotation down the tree, then parses `args`
  // (the command line without the program name), runs the command they name
  // and returns its error after the framework has printed it.
  errors::Status Execute(const std::vector<std::string>& args);
};

// Defaults and validates the descriptor, then builds the root command with
// describe, version, info, lint, generate-docs and post-install and the
// persistent --verbose flag. Fails with "invalid PluginDescriptor specified: "
// and the validation messages.
errors::Result<Plugin> NewPlugin(PluginDescriptor& descriptor);

}  // namespace dral::plugin
