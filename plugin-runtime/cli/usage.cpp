// Help pages and the built-in usage layout.
#include "plugin-runtime/cli/command.h"

#include "plugin-runtime/base/unicode.h"

namespace cli {

namespace {

std::string TrimTrailingSpace(std::string_view text) { return std::string(base::TrimRightSpace(text)); }

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  if (out.size() < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - out.size(), ' ');
  return out;
}

}  // namespace

std::string Command::UsageString() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->usage_func_) return c->usage_func_(*this);
  }
  return DefaultUsage(*this);
}

void Command::Help() {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->help_func_) return c->help_func_(*this);
  }
  const std::string& description = Long().empty() ? Short() : Long();
  std::string page;
  // Emptiness is decided before trimming: a description made only of white
  // space still leaves its empty line.
  if (!description.empty()) page = TrimTrailingSpace(description) + "\n\n";
  if (Runnable() || HasSubCommands()) page += UsageString();
  WriteOut(page);
}

// The conventional layout: usage lines, aliases, examples, the available
// commands (the help command included), flags, inherited flags, help topics
// and a hint at the per-command help.
std::string Command::DefaultUsage(const Command& c) {
  std::string out = "Usage:";
  if (c.Runnable()) out += "\n  " + c.UseLine();
  const bool has_commands = c.HasAvailableSubCommands();
  if (has_commands) out += "\n  " + c.CommandPath() + " [command]";
  if (!c.Aliases().empty()) out += "\n\nAliases:\n  " + c.NameAndAliases();
  if (c.HasExample()) out += "\n\nExamples:\n" + c.Example();
  if (has_commands) {
    out += "\n\nAvailable Commands:";
    for (const Command* child : c.SortedCommands()) {
      if (!child->IsAvailableCommand() && child->Name() != "help") continue;
      out += "\n  " + PadRight(child->Name(), c.NameWidth()) + " " + child->Short();
    }
  }
  if (c.HasAvailableLocalFlags()) {
    out += "\n\nFlags:\n" + TrimTrailingSpace(c.LocalFlags().FlagUsages());
  }
  if (c.HasAvailableInheritedFlags()) {
    out += "\n\nGlobal Flags:\n" + TrimTrailingSpace(c.InheritedFlags().FlagUsages());
  }
  if (c.HasHelpSubCommands()) {
    out += "\n\nAdditional help topics:";
    for (const Command* child : c.SortedCommands()) {
      if (!child->IsAdditionalHelpTopicCommand()) continue;
      out += "\n  " + PadRight(child->CommandPath(), c.PathWidth()) + " " + child->Short();
    }
  }
  if (has_commands) {
    out += "\n\nUse \"" + c.CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

}  // namespace cli
