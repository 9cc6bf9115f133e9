// cli/internal/help_view: what help pages, usage texts and generated docs
// read of a command, kept off the command's own interface, which is for
// building and running the tree.
//
//   const cli::internal::HelpView view(command);
//   if (view.HasAvailableSubCommands()) ...
//   out += component::Rpad(child->Name(), view.NameWidth());
#pragma once

#include <string>

#include "plugin-runtime/cli/command.h"

namespace dral::cli::internal {

class HelpView {
 public:
  explicit HelpView(const Command& command) : command_(command) {}

  // "name, alias1, alias2".
  std::string NameAndAliases() const;
  // Not deprecated, not hidden, not its parent's help command, and runnable
  // or with an available child.
  bool IsAvailableCommand() const;
  // Not runnable, not deprecated, not hidden, and all children (if any) are
  // help topics themselves.
  bool IsAdditionalHelpTopicCommand() const;
  bool HasAvailableSubCommands() const;
  // Has a child that is an additional help topic.
  bool HasHelpSubCommands() const;
  bool HasAvailableFlags() const { return command_.AllFlags().HasAvailableFlags(); }
  bool HasAvailableLocalFlags() const { return command_.LocalFlags().HasAvailableFlags(); }
  bool HasAvailableInheritedFlags() const { return command_.InheritedFlags().HasAvailableFlags(); }

  // Column widths for listing the command's children: the longest child
  // name / command path, hidden children included, at least 11. Lengths are
  // taken when the children are added.
  int NameWidth() const { return command_.ChildNameWidth(); }
  int PathWidth() const { return command_.ChildPathWidth(); }

  // The parent's command path and the use text (the name replaced by the
  // display name), plus " [flags]" when the command has available flags and
  // the line holds no "[flags]" yet.
  std::string UseLine() const;

  // The built-in usage layout: usage lines, aliases, examples, the available
  // commands (the help command included), flags, inherited flags, help
  // topics and a hint at the per-command help.
  std::string DefaultUsage() const;

 private:
  const Command& command_;
};

}  // namespace dral::cli::internal
