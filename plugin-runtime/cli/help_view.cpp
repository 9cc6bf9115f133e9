/*
 * Decides which parts of a command tree a help page lists and builds the default usage text from
 * those decisions. The availability and help-topic tests recurse by wrapping children in temporary
 * HelpView objects, so a command without a handler becomes available only through an available
 * descendant. Command::UsageString falls back to DefaultUsage when no command from the current one
 * up to the root has a usage function.
 */
#include "plugin-runtime/cli/internal/help_view.h"

#include <algorithm>

#include "plugin-runtime/base/unicode.h"

namespace dral::cli::internal {
namespace {

std::string TrimTrailingSpace(std::string_view text) { return std::string(base::TrimRightSpace(text)); }

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  // Text already at the width stays whole; the test also keeps the unsigned subtraction from
  // wrapping. Width counts bytes.
  if (out.size() < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - out.size(), ' ');
  return out;
}

}  // namespace

std::string HelpView::NameAndAliases() const {
  std::string out(command_.Name());
  for (const std::string& alias : command_.Aliases()) {
    out += ", ";
    out += alias;
  }
  return out;
}

bool HelpView::IsAvailableCommand() const {
  if (!command_.Deprecated().empty() || command_.Hidden()) return false;
  // Compared by address, so a command that merely has the name "help" is not excluded here.
  if (command_.Parent() != nullptr && command_.Parent()->HelpCommand() == &command_) return false;
  return command_.Runnable() || HasAvailableSubCommands();
}

bool HelpView::IsAdditionalHelpTopicCommand() const {
  if (command_.Runnable() || !command_.Deprecated().empty() || command_.Hidden()) return false;
  const std::vector<Command*> children = command_.Commands();
  // all_of is true for an empty list, so a leaf without a handler is a topic. A hidden or
  // deprecated child disqualifies its parent, just as a runnable one does.
  return std::all_of(children.begin(), children.end(),
                     [](const Command* c) { return HelpView(*c).IsAdditionalHelpTopicCommand(); });
}

bool HelpView::HasAvailableSubCommands() const {
  const std::vector<Command*> children = command_.Commands();
  return std::any_of(children.begin(), children.end(),
                     [](const Command* c) { return HelpView(*c).IsAvailableCommand(); });
}

bool HelpView::HasHelpSubCommands() const {
  const std::vector<Command*> children = command_.Commands();
  return std::any_of(children.begin(), children.end(),
                     [](const Command* c) { return HelpView(*c).IsAdditionalHelpTopicCommand(); });
}

std::string HelpView::UseLine() const {
  std::string use = command_.Use();
  // The name starts the use text; the display name takes its place.
  if (command_.HasDisplayName()) use.replace(0, command_.Name().size(), command_.DisplayName());
  const Command* parent = command_.Parent();
  std::string line = parent != nullptr ? parent->CommandPath() + " " + use : use;
  // Use text that already places "[flags]" itself keeps it there and gets no second one.
  if (HasAvailableFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string HelpView::DefaultUsage() const {
  const Command& c = command_;
  std::string out = "Usage:";
  if (c.Runnable()) out += "\n  " + UseLine();
  const bool has_commands = HasAvailableSubCommands();
  if (has_commands) out += "\n  " + c.CommandPath() + " [command]";
  if (!c.Aliases().empty()) out += "\n\nAliases:\n  " + NameAndAliases();
  if (c.HasExample()) out += "\n\nExamples:\n" + c.Example();
  if (has_commands) {
    out += "\n\nAvailable Commands:";
    for (const Command* child : c.SortedCommands()) {
      // The parent's help command fails the availability test, so the name check lets it back in.
      if (!HelpView(*child).IsAvailableCommand() && child->Name() != "help") continue;
      out += "\n  " + PadRight(child->Name(), NameWidth()) + " " + child->Short();
    }
  }
  if (HasAvailableLocalFlags()) {
    // Trailing white space goes because the next section brings its own "\n\n"; otherwise the gap
    // would grow.
    out += "\n\nFlags:\n" + TrimTrailingSpace(c.LocalFlags().FlagUsages());
  }
  if (HasAvailableInheritedFlags()) {
    out += "\n\nGlobal Flags:\n" + TrimTrailingSpace(c.InheritedFlags().FlagUsages());
  }
  if (HasHelpSubCommands()) {
    out += "\n\nAdditional help topics:";
    for (const Command* child : c.SortedCommands()) {
      if (!HelpView(*child).IsAdditionalHelpTopicCommand()) continue;
      out += "\n  " + PadRight(child->CommandPath(), PathWidth()) + " " + child->Short();
    }
  }
  if (has_commands) {
    out += "\n\nUse \"" + c.CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

}  // namespace dral::cli::internal
