/*
 * Builds the help text of a command: its description, then the usage sections, with the names the
 * user typed in the host tool where a command was mapped there. HelpPage writes the description
 * and appends the command's usage string; printHelp produces those usage sections and can be set
 * as the usage function. The invocation context is fetched anew by the functions that need it, and
 * a non-empty source path in it switches from the framework's command path to the invoked name.
 */
#include "plugin-runtime/plugin/internal/help.h"

#include "plugin-runtime/cli/internal/help_view.h"
#include "plugin-runtime/component/styling.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/plugin/internal/command_map.h"

namespace dral::plugin::internal {
namespace {

// A context with an empty source path counts as unmapped, so the framework's own paths are shown.
bool HasMappedSource(const std::optional<InvocationContext>& context) {
  return context.has_value() && !context->sourceCommandPath.empty();
}

// The invocation variables come from the environment: shown with their
// control characters escaped, so that a help page cannot drive the terminal.
std::string ShownInvocation(const InvocationContext& context) {
  return errors::EscapeControls(context.CLIInvocationString());
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// A flag list as a help section: title, the lines without trailing white
// space, a line break.
std::string FlagSection(std::string_view title, const cli::FlagSet& flags) {
  // The leading line break makes the empty line between sections, so a section left out leaves no
  // gap.
  std::string out = "\n" + component::Bold(title) + "\n";
  out += component::TrimRightSpace(flags.FlagUsages());
  out += '\n';
  return out;
}

}  // namespace

// Has three outcomes once a source is mapped. With source "get" invoked as "grp fetch", the
// command "get NAME" gives "grp fetch NAME": cutting the name off the use text leaves " NAME",
// whose space is the separator. Its child "one ID" gives "grp fetch one ID". A command not found
// under the source path gives the invocation alone.
std::string useLineEx(const cli::Command& command, const std::optional<InvocationContext>& context) {
  if (!HasMappedSource(context)) return cli::internal::HelpView(command).UseLine();

  auto names = hierarchyFromMappedCommandPath(context->sourceCommandPath, command);
  if (!names) return ShownInvocation(*context);
  const std::string_view use = command.Use();
  if (!names->empty()) {
    // Keep the argument description of the use text ("get NAME").
    std::string& last = names->back();
    // Swaps the bare name for the whole use text, "one" for "one ID"; a use text that starts
    // differently leaves the name as it is.
    if (use.starts_with(last)) last = std::string(use);
    return ShownInvocation(*context) + " " + Join(*names);
  }
  // The command is the mapped source itself: the invoked name stands for it.
  return ShownInvocation(*context) + std::string(use.substr(command.Name().size()));
}

std::string commandPathEx(const cli::Command& command, const std::optional<InvocationContext>& context) {
  if (HasMappedSource(context)) return ShownInvocation(*context);
  return command.CommandPath();
}

// The two spaces before "dral" are the line's indentation. A command that neither runs nor has
// available subcommands gets the title alone.
std::string formatUsageHelpSection(const cli::Command& command) {
  const std::optional<InvocationContext> context = GetInvocationContext();
  std::string out = component::Bold("Usage:") + "\n";
  if (command.Runnable()) out += buildInvocationString({"  dral", useLineEx(command, context)}) + "\n";
  if (cli::internal::HelpView(command).HasAvailableSubCommands()) {
    if (command.Runnable()) out += '\n';
    out += buildInvocationString({"  dral", commandPathEx(command, context), "[command]"}) + "\n";
  }
  return out;
}

std::string formatHelpFooter(const cli::Command& command) {
  if (!cli::internal::HelpView(command).HasAvailableSubCommands()) return {};
  const std::optional<InvocationContext> context = GetInvocationContext();
  // A path that already starts with the host tool's name does not repeat it.
  const std::string dral = command.CommandPath().starts_with("dral ") ? "" : "dral";
  // The quote closed after --help is opened in the return statement. Empty words add no space, so
  // dral may be empty here.
  const std::string line = buildInvocationString(
      {dral, commandPathEx(command, context), "[command] --help\" for more information about a command."});
  return "\nUse \"" + line + "\n";
}

// A display name wins over the invocation. Otherwise the invoked name replaces the command's own
// just when the command is the mapped source itself (an empty list of names); below the source, or
// outside it, the own name stays.
std::string aliasesWithMappedName(const cli::Command& command) {
  std::string name = command.HasDisplayName() ? command.DisplayName() : std::string(command.Name());
  if (!command.HasDisplayName()) {
    const std::optional<InvocationContext> context = GetInvocationContext();
    if (HasMappedSource(context)) {
      auto names = hierarchyFromMappedCommandPath(context->sourceCommandPath, command);
      if (names && names->empty()) name = errors::EscapeControls(context->InvokedCommandName());
    }
  }
  for (const std::string& alias : command.Aliases()) name += ", " + alias;
  return name;
}

std::string printHelp(const cli::Command& command) {
  std::string out = formatUsageHelpSection(command);
  if (!command.Aliases().empty()) {
    out += "\n" + component::Bold("Aliases:") + "\n  " + aliasesWithMappedName(command) + "\n";
  }
  if (command.HasExample()) {
    // Indents the first line of the example; further lines appear as the command wrote them.
    out += "\n" + component::Bold("Examples:") + "\n  " + command.Example() + "\n";
  }
  if (cli::internal::HelpView(command).HasAvailableSubCommands()) {
    out += "\n" + component::Bold("Available Commands:") + "\n";
    for (const cli::Command* child : command.SortedCommands()) {
      if (!cli::internal::HelpView(*child).IsAvailableCommand()) continue;
      // The width comes from the parent, so the descriptions line up whatever the length of each
      // child's name.
      out += "  " + component::Rpad(child->Name(), cli::internal::HelpView(command).NameWidth()) + " " +
             child->Short() + "\n";
    }
  }
  if (cli::internal::HelpView(command).HasAvailableLocalFlags()) out += FlagSection("Flags:", command.LocalFlags());
  if (cli::internal::HelpView(command).HasAvailableInheritedFlags())
    out += FlagSection("Global Flags:", command.InheritedFlags());
  if (cli::internal::HelpView(command).HasHelpSubCommands()) {
    out += "\n" + component::Bold("Additional help topics:") + "\n";
    for (const cli::Command* child : command.SortedCommands()) {
      if (!cli::internal::HelpView(*child).IsAdditionalHelpTopicCommand()) continue;
      out += "  " + component::Rpad(child->CommandPath(), cli::internal::HelpView(command).PathWidth()) + " " +
             child->Short() + "\n";
    }
  }
  out += formatHelpFooter(command);
  return out;
}

std::string HelpPage(const cli::Command& command) {
  const std::string& description = command.Long().empty() ? command.Short() : command.Long();
  std::string page;
  // Whether there is a description is decided before trimming: one made only
  // of white space still leaves its empty line.
  if (!description.empty()) page = component::TrimRightSpace(description) + "\n\n";
  // A command that neither runs nor has children shows its description and nothing more.
  if (command.Runnable() || command.HasSubCommands()) page += command.UsageString();
  return page;
}

}  // namespace dral::plugin::internal
