// root: the pieces NewPlugin is made of, open to tests.
//
//   std::unique_ptr<cli::Command> root = plugin::internal::newRootCmd(descriptor);
//   plugin::internal::propagateTargetAnnotation(*root);
#pragma once

#include <memory>
#include <string>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/plugin/descriptor.h"

namespace dral::plugin::internal {

// The name under which the host tool shows the root: the destination of the
// last command-map entry for the root itself (empty source path), else Name.
std::string getPluginInvokedAs(const PluginDescriptor& descriptor);

// The root command with its display name, help layout, describe, version and
// info.
std::unique_ptr<cli::Command> newRootCmd(PluginDescriptor& descriptor);

// Gives every command below `command` that has no "target" annotation the
// value of its parent's, visiting parents before children.
void propagateTargetAnnotation(cli::Command& command);

}  // namespace dral::plugin::internal
