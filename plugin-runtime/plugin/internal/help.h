// help: the host tool's layout of usage and help texts.
//
//   root.SetUsageFunc(plugin::internal::printHelp);      // every command below uses it
//   std::string text = plugin::internal::printHelp(collect);
//   // "Usage:\n  dral telemetry cli-usage-analytics collect [flags]\n\nExamples:\n..."
//
// Command lines start with "dral" and follow the invocation context
// (invocation.h), read anew on every call; section titles are bold when
// styling is on; hidden commands never show.
#pragma once

#include <optional>
#include <string>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/plugin/invocation.h"

namespace dral::plugin::internal {

// The whole usage text of a command.
std::string printHelp(const cli::Command& command);
// The help page: the description (long, else short) without trailing white
// space and an empty line, then the usage text when the command is runnable
// or has children.
std::string HelpPage(const cli::Command& command);

std::string formatUsageHelpSection(const cli::Command& command);
std::string formatHelpFooter(const cli::Command& command);
std::string aliasesWithMappedName(const cli::Command& command);
std::string useLineEx(const cli::Command& command, const std::optional<InvocationContext>& context);
std::string commandPathEx(const cli::Command& command, const std::optional<InvocationContext>& context);

}  // namespace dral::plugin::internal
