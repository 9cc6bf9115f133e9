/*
 * Puts copies of a plugin's commands where its command map wants them in a larger command tree,
 * and fills gaps in that map from the commands themselves. rebuildDralCommandTree attaches the
 * plugin's root, sorts the map in place and hands a deep copy of each source to mapCommand, which
 * walks the destination path and attaches the copy at its end. Two lookups with different rules
 * serve these jobs: findSubCommandByHierarchy needs a match for every word, while
 * getSourceCommandByPath settles for the deepest command it reaches.
 */
#include "plugin-runtime/plugin/internal/command_map.h"

#include <algorithm>

#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/plugin/invocation.h"

namespace dral::plugin::internal {

bool matchOnCommandName(const cli::Command& command, std::string_view word) { return command.Name() == word; }

namespace {

// Returns the command and its parent. A missing last word gives null and the command that would
// hold it, so that a caller can add it there; a missing inner word gives two nulls.
std::pair<cli::Command*, cli::Command*> FindFrom(cli::Command& command, const std::vector<std::string>& words,
                                                 size_t first, const CommandMatcher& matcher) {
  // Cannot wrap: the recursion goes on only while more than one word is left, so first stays
  // within words.
  const size_t left = words.size() - first;
  if (left == 0) return {&command, command.Parent()};
  for (cli::Command* child : command.SortedCommands()) {
    if (left == 1 && matcher(*child, words[first])) return {child, child->Parent()};
    // Only the first child with the inner word's name is searched.
    if (left > 1 && child->Name() == words[first]) return FindFrom(*child, words, first + 1, matcher);
  }
  if (left == 1) return {nullptr, &command};
  return {nullptr, nullptr};
}

}  // namespace

std::pair<cli::Command*, cli::Command*> findSubCommandByHierarchy(cli::Command& command,
                                                                  const std::vector<std::string>& words,
                                                                  const CommandMatcher& matcher) {
  return FindFrom(command, words, 0, matcher);
}

errors::Result<std::vector<std::string>> hierarchyFromMappedCommandPath(std::string_view mapped_path,
                                                                        const cli::Command& command) {
  // Only read here; the shared lookup hands out mutable pointers because the
  // documentation builder changes what it finds.
  cli::Command& root = const_cast<cli::Command&>(command.Root());
  const cli::Command* base = &root;
  if (!mapped_path.empty()) {
    // A path that names nothing leaves base null. The walk below then stops at the root, which
    // differs from base, and the error is returned.
    base = findSubCommandByHierarchy(root, hierarchyFromPath(mapped_path), matchOnCommandName).first;
  }
  std::vector<std::string> names;
  const cli::Command* current = &command;
  while (current != base && current->HasParent()) {
    names.emplace_back(current->Name());
    current = current->Parent();
  }
  if (current != base) {
    return errors::New("fail to locate mapped command path '" + errors::EscapeControls(std::string(mapped_path)) + "'");
  }
  // The walk went upwards, so "alpha get" was collected as get, alpha.
  std::reverse(names.begin(), names.end());
  return names;
}

// A partial match counts: "alpha nothing" gives alpha. Null means that even the first word failed,
// and an empty path gives the root itself.
cli::Command* getSourceCommandByPath(cli::Command& root, std::string_view path) {
  const std::vector<std::string> words = hierarchyFromPath(path);
  cli::Command* current = &root;
  for (const std::string& word : words) {
    cli::Command* child = current->FindChild(word);
    if (child == nullptr) break;
    current = child;
  }
  if (current == &root && !words.empty()) return nullptr;
  return current;
}

void updateCommandLevelMapEntries(const cli::Command& command, PluginDescriptor* descriptor) {
  if (descriptor == nullptr || descriptor->CommandMap.empty()) return;
  // Source paths start at the parent of the given command, which therefore has to sit directly
  // under the plugin's root.
  cli::Command* root = command.Parent();
  if (root == nullptr) return;
  for (CommandMapEntry& entry : descriptor->CommandMap) {
    if (entry.SourceCommandPath.empty()) continue;
    const cli::Command* source = getSourceCommandByPath(*root, entry.SourceCommandPath);
    if (source == nullptr) continue;
    // The two fields are filled independently, so an entry with its own description can still take
    // the source's aliases.
    if (entry.Aliases.empty()) entry.Aliases = source->Aliases();
    if (entry.Description.empty()) entry.Description = source->Short();
  }
}

void rebuildDralCommandTree(cli::Command& documentation_root, cli::Command& plugin_root, PluginDescriptor* descriptor) {
  // Done before the map is looked at, so a plugin without a map is attached too.
  documentation_root.AddCommand(plugin_root);
  if (descriptor == nullptr || descriptor->CommandMap.empty()) return;

  // Deeper paths first, so that a command's own mapping is in place before
  // the mapping of a command above it looks for its destination.
  std::sort(
      descriptor->CommandMap.begin(), descriptor->CommandMap.end(),
      [](const CommandMapEntry& a, const CommandMapEntry& b) { return a.SourceCommandPath > b.SourceCommandPath; });
  // In descending string order "alpha get" precedes its prefix "alpha", and the empty path, which
  // stands for the root, comes last.
  for (const CommandMapEntry& entry : descriptor->CommandMap) {
    cli::Command* source =
        findSubCommandByHierarchy(plugin_root, hierarchyFromPath(entry.SourceCommandPath), matchOnCommandName).first;
    if (source == nullptr) continue;
    mapCommand(documentation_root, deepCopy(*source), &entry);
    // A mapped root is documented only at its destination.
    if (source == &plugin_root) plugin_root.SetHidden(true);
  }
}

// Takes over the copy, which is destroyed on return if it was not attached.
void mapCommand(cli::Command& documentation_root, std::unique_ptr<cli::Command> copy, const CommandMapEntry* entry) {
  if (entry == nullptr || entry->DestinationCommandPath.empty()) return;
  const std::vector<std::string> words = hierarchyFromPath(entry->DestinationCommandPath);
  std::vector<std::string> prefix;
  for (size_t i = 0; i < words.size(); ++i) {
    prefix.push_back(words[i]);
    auto [found, parent] = findSubCommandByHierarchy(documentation_root, prefix, matchOnCommandName);
    if (parent == nullptr) return;
    if (found != nullptr) continue;  // reuse what is there; at the last level the copy is dropped
    if (i + 1 < words.size()) {
      // A missing inner word becomes a command with a name and no handler, under which later
      // entries can land.
      parent->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = words[i]}));
      continue;
    }
    copy->SetHidden(false);
    if (!entry->Description.empty()) copy->SetShort(entry->Description);
    if (!entry->Aliases.empty()) {
      // The destination's own name leads the list: "fetch" with f1 and f2 gives fetch, f1, f2.
      // Without aliases in the entry the copy keeps the source's.
      std::vector<std::string> aliases{words[i]};
      aliases.insert(aliases.end(), entry->Aliases.begin(), entry->Aliases.end());
      copy->SetAliases(std::move(aliases));
    }
    // Replaces the whole use line, so "get NAME" mapped to "fetch" loses its NAME.
    copy->SetUse(words[i]);
    parent->AddCommand(std::move(copy));
  }
}

std::unique_ptr<cli::Command> deepCopy(const cli::Command& command) {
  std::unique_ptr<cli::Command> copy = command.Clone();
  cloneChildCommands(*copy, command);
  return copy;
}

void cloneChildCommands(cli::Command& copy, const cli::Command& original) {
  for (const cli::Command* child : original.SortedCommands()) {
    cli::Command& attached = copy.AddCommand(deepCopy(*child));
    // The copy must point at its own help child; the original's belongs to another tree.
    if (child->Use() == "help [command]") copy.SetHelpCommand(&attached);
  }
}

}  // namespace dral::plugin::internal
