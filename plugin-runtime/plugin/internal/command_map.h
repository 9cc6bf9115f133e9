// command_map: finding commands by path, and placing copies of mapped
// commands where the host tool shows them.
//
//   auto [found, parent] = plugin::internal::findSubCommandByHierarchy(root, {"cua", "status"},
//                                                            plugin::internal::matchOnCommandName);
//   auto names = plugin::internal::hierarchyFromMappedCommandPath("cli-usage-analytics", collect);
//   // names: {"collect"}
//
// The plugin's own tree keeps its shape at run time; mapping builds a separate
// documentation tree out of deep copies.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/descriptor.h"

namespace dral::plugin::internal {

using CommandMatcher = std::function<bool(const cli::Command& command, std::string_view word)>;

// The command's name (its use text up to the first space) is exactly `word`.
bool matchOnCommandName(const cli::Command& command, std::string_view word);

// Walks `words` down from `command`, children in name order: inner words must
// name a child exactly, the last one must satisfy `matcher`. Returns (found,
// its parent); (nullptr, the would-be parent) when only the last word is
// missing; (nullptr, nullptr) when an inner word is. No words: (command, its
// parent).
std::pair<cli::Command*, cli::Command*> findSubCommandByHierarchy(cli::Command& command,
                                                                  const std::vector<std::string>& words,
                                                                  const CommandMatcher& matcher);

// The names from below the mapped source command down to `command`, top
// first; empty when `command` is the source itself. An empty mapped path
// stands for the root. Fails with "fail to locate mapped command path '%s'".
errors::Result<std::vector<std::string>> hierarchyFromMappedCommandPath(std::string_view mapped_path,
                                                                        const cli::Command& command);

// The deepest command reached from `root` by the words of `path` (names or
// aliases, children in order of adding); nullptr when the first word names no
// child of the root.
cli::Command* getSourceCommandByPath(cli::Command& root, std::string_view path);

// Fills empty descriptions and alias lists of the descriptor's command-map
// entries from the commands they name, looked up from `command`'s parent.
void updateCommandLevelMapEntries(const cli::Command& command, PluginDescriptor* descriptor);

// Attaches `plugin_root` under `documentation_root` and places a copy of each
// mapped command at its destination path. Sorts the command map (longest
// source paths first) and hides the plugin root when the root is mapped.
void rebuildDralCommandTree(cli::Command& documentation_root, cli::Command& plugin_root, PluginDescriptor* descriptor);

// Attaches `copy` at the entry's destination below `documentation_root`,
// creating bare intermediate commands; a destination that already exists
// keeps what it has and the copy is dropped.
void mapCommand(cli::Command& documentation_root, std::unique_ptr<cli::Command> copy, const CommandMapEntry* entry);

// A copy of the command and of everything below it. Copies share flag sets,
// annotations and handlers with the originals; the original tree is left as
// it was.
std::unique_ptr<cli::Command> deepCopy(const cli::Command& command);

// Attaches to `copy` copies of the children of `original`, in name order; the
// copy of the original's help command becomes the copy's help command.
void cloneChildCommands(cli::Command& copy, const cli::Command& original);

}  // namespace dral::plugin::internal
