// invocation: how the host tool says the user invoked the plugin.
//
//   if (auto context = plugin::GetInvocationContext())
//     std::string line = "dral " + context->CLIInvocationString();   // "dral telemetry"
//
// The host tool passes DRAL_CLI_INVOKED_GROUP, DRAL_CLI_INVOKED_COMMAND and
// DRAL_CLI_COMMAND_MAPPED_FROM. Nothing is cached: every call reads the
// environment again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dral::plugin {

struct InvocationContext {
  std::string invokedGroup;       // DRAL_CLI_INVOKED_GROUP, may be empty
  std::string invokedCommand;     // DRAL_CLI_INVOKED_COMMAND
  std::string sourceCommandPath;  // DRAL_CLI_COMMAND_MAPPED_FROM, empty when not mapped

  // Group and command as the user typed them, blank parts left out.
  std::string CLIInvocationString() const;
  const std::string& MappedSourceCommandPath() const { return sourceCommandPath; }
  const std::string& InvokedCommandName() const { return invokedCommand; }
};

// The context from the environment, or none when neither a group nor a
// command is set (the mapped path alone means nothing).
std::optional<InvocationContext> GetInvocationContext();

// The parts that are not blank, untrimmed, joined by single spaces.
std::string buildInvocationString(const std::vector<std::string>& parts);

// The words of a command path: split at runs of white space, none empty.
std::vector<std::string> hierarchyFromPath(std::string_view path);

}  // namespace dral::plugin
