// lint: the hidden `lint` command, which checks that a plugin's command words
// and flag names belong to the host tool's standard vocabulary (a word list
// embedded in the executable).
//
//   // plugin::NewPlugin gives every plugin a `lint` command of its own.
//   // `telemetry lint`: silent success, or a table of findings, "---" and
//   // the error "command linting failed".
//
// Two rules run over the tree below the lint command's parent: the word rule
// (the root's first word must be a standard noun, each child's first word a
// noun or a verb) and the flag rule (local flags must be standard command
// flags, persistent flags standard global flags). A command annotated
// "no-lint" skips the word rule; a local flag annotated "no-lint" is skipped.
//
// What the rules reach: the word rule reads the root and its children only,
// never a grandchild. The flag rule walks down from the root, but only into
// a child that declares flags of its own: a group without flags (and
// everything below it) is not checked, so the flags of `notes note add` are
// checked only when `note` declares a flag.
//
// A plugin adds words of its own to the host tool's list through
// annotations on its root command, each a list of words separated by commas
// or spaces; `AddPluginWords` writes them:
//   lint::AddPluginWords(*plugin.Cmd, {.Nouns = {"notes", "note"},
//                                      .GlobalFlags = {"notes-file"}});
//   // root annotations "lint-nouns": "notes,note", "lint-global-flags": "notes-file"
// A persistent flag of the plugin's own is excused by naming it among the
// global flags: "no-lint" on a persistent flag is never honoured.
//
// The host tool's list itself is `HostWords()` (YAML); the installed package
// carries it as share/plugin-runtime/lint-words.yaml.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/cli/command.h"

namespace dral::lint {

// The root annotations that add a plugin's own words to each list.
inline constexpr const char* kNounsAnnotation = "lint-nouns";
inline constexpr const char* kVerbsAnnotation = "lint-verbs";
inline constexpr const char* kGlobalFlagsAnnotation = "lint-global-flags";
inline constexpr const char* kCommandFlagsAnnotation = "lint-command-flags";

// The decoded word list: the host tool's, or a plugin's own additions.
struct WordList {
  std::vector<std::string> Nouns{};         // "nouns"
  std::vector<std::string> Verbs{};         // "verbs"
  std::vector<std::string> GlobalFlags{};   // "global-flags"
  std::vector<std::string> CommandFlags{};  // "command-flags"
};

// Appends `words` to the annotations of `root` that lint reads, keeping what
// they held.
void AddPluginWords(cli::Command& root, const WordList& words);

// The host tool's word list, as YAML: "nouns", "verbs", "global-flags" and
// "command-flags", each a sequence of words.
std::string_view HostWords();

}  // namespace dral::lint
