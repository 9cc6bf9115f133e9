// commands: the hidden standard commands every plugin carries.
//
//   root.AddCommand(plugin::internal::newDescribeCmd(descriptor.Description));
//   root.AddCommand(plugin::internal::newInfoCmd(descriptor));   // refers to descriptor
#pragma once

#include <memory>
#include <string>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/plugin/descriptor.h"

namespace dral::plugin::internal {

// Print the text they were given, one line.
std::unique_ptr<cli::Command> newDescribeCmd(std::string description);
std::unique_ptr<cli::Command> newVersionCmd(std::string version);
// Prints the plugin information as one line of JSON.
std::unique_ptr<cli::Command> newInfoCmd(PluginDescriptor& descriptor);
// Runs the descriptor's post-install hook, looked up when the command runs.
std::unique_ptr<cli::Command> newPostInstallCmd(PluginDescriptor& descriptor);
// Writes Markdown pages of the commands as the host tool shows them.
std::unique_ptr<cli::Command> newGenDocsCmd(PluginDescriptor& descriptor);

// The handler of generate-docs.
cli::Handler getGenDocFn(PluginDescriptor& descriptor);

// The version of the plugin runtime library the executable was built with.
std::string getPluginRuntimeVersion();

}  // namespace dral::plugin::internal
