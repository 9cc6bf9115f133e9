/*
 * Builds a plugin's command tree from its descriptor and runs it. NewPlugin fills in defaults,
 * validates, creates the root with its first standard commands, then adds the remaining ones and
 * the verbose flag. Execute copies target annotations down the tree as it stands at that moment,
 * so commands added after construction are covered, and then hands the arguments to the root.
 */
#include "plugin-runtime/plugin/plugin.h"

#include "plugin-runtime/plugin/internal/commands.h"
#include "plugin-runtime/plugin/internal/help.h"
#include "plugin-runtime/plugin/internal/root.h"
#include "plugin-runtime/plugin/lint/internal/rules.h"

namespace dral::plugin {
namespace internal {

// Starts from the plugin's name and lets each entry with an empty source path overwrite it, so the
// last such entry wins, even with an empty destination.
std::string getPluginInvokedAs(const PluginDescriptor& descriptor) {
  std::string name = descriptor.Name;
  for (const CommandMapEntry& entry : descriptor.CommandMap) {
    if (entry.SourceCommandPath.empty()) name = entry.DestinationCommandPath;
  }
  return name;
}

std::unique_ptr<cli::Command> newRootCmd(PluginDescriptor& descriptor) {
  auto root = std::make_unique<cli::Command>(cli::CommandOptions{
      .use = descriptor.Name,
      .aliases = descriptor.Aliases,
      .short_description = descriptor.Description,
  });
  root->SetDisplayName(getPluginInvokedAs(descriptor));
  root->SetCompletionCommandHidden(true);
  // Every command below inherits the host tool's layout from the root.
  root->SetUsageFunc(printHelp);
  root->SetHelpFunc([](cli::Command& command) { command.WriteOut(HelpPage(command)); });

  root->AddCommand(newDescribeCmd(descriptor.Description));
  root->AddCommand(newVersionCmd(descriptor.Version));
  root->AddCommand(newInfoCmd(descriptor));
  return root;
}

// Works from the top down: a command receives the value before its children are visited, so the
// value crosses any number of levels that lack one.
void propagateTargetAnnotation(cli::Command& command) {
  if (const cli::Command* parent = command.Parent()) {
    const auto& inherited = parent->Annotations();
    if (auto target = inherited.find("target"); target != inherited.end()) {
      command.Annotations().try_emplace("target", target->second);  // an own value stays
    }
  }
  for (cli::Command* child : command.SortedCommands()) propagateTargetAnnotation(*child);
}

}  // namespace internal

errors::Result<Plugin> NewPlugin(PluginDescriptor& descriptor) {
  // Defaults go in before validation, so a field that has a default is checked with it.
  ApplyDefaultConfig(descriptor);
  if (auto valid = ValidatePlugin(descriptor); !valid) {
    return errors::Wrap(valid.error(), "invalid PluginDescriptor specified");
  }
  Plugin plugin(internal::newRootCmd(descriptor));
  plugin.AddCommands(lint::internal::NewLintCmd(), internal::newGenDocsCmd(descriptor),
                     internal::newPostInstallCmd(descriptor));
  plugin.Cmd->PersistentFlags().Add<cli::Int32>("verbose", 0,
                                                "Sets the log level between 0 to 9 for this command invocation.");
  return plugin;
}

errors::Status Plugin::Execute(const std::vector<std::string>& args) {
  internal::propagateTargetAnnotation(*Cmd);
  return Cmd->Execute(args);
}

}  // namespace dral::plugin
