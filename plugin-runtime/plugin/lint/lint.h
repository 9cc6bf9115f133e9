// lint: the hidden `lint` command, which checks that a plugin's command words
// and flag names belong to the host tool's standard vocabulary (a word list
// embedded in the executable).
//
//   root.AddCommand(lint::LintCmd());   // the plugin's root command
//   // `telemetry lint`: silent success, or a table of findings, "---" and
//   // the error "command linting failed".
//
// Two rules run over the tree below the lint command's parent: the word rule
// (the root's first word must be a standard noun, each child's first word a
// noun or a verb) and the flag rule (local flags must be standard command
// flags, persistent flags standard global flags). A command annotated
// "no-lint" skips the word rule; a local flag annotated "no-lint" is skipped.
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

#include <map>
#include <string_view>
#include <string>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::lint {

// The root annotations that add a plugin's own words to each list.
inline constexpr const char* kNounsAnnotation = "lint-nouns";
inline constexpr const char* kVerbsAnnotation = "lint-verbs";
inline constexpr const char* kGlobalFlagsAnnotation = "lint-global-flags";
inline constexpr const char* kCommandFlagsAnnotation = "lint-command-flags";

// The process-wide `lint` command (made on first use).
cli::Command& LintCmd();

// Findings: a command's use text to the messages recorded for it, in order.
using Results = std::map<std::string, std::vector<std::string>>;

// The decoded word list.
struct VarnuTerms {
  std::vector<std::string> Nouns{};        // "nouns"
  std::vector<std::string> Verbs{};        // "verbs"
  std::vector<std::string> GlobalFlags{};  // "global-flags"
  std::vector<std::string> CmdFlags{};     // "command-flags"
};

// What the rules work with: the word list and the lint command itself (the
// rules start from its parent).
struct CommandLintConfig {
  VarnuTerms cliTerms;
  cli::Command* cmd = nullptr;
};

class CommandLintRunner {
 public:
  CommandLintRunner(Results results, CommandLintConfig config)
      : results_(std::move(results)), config_(std::move(config)) {}

  // Runs every rule in order; true when none recorded a finding.
  bool Run();
  // Prints the findings as a table ("command", "lint") on the lint command's
  // output, then "---" on standard output.
  void Output() const;

  const Results& results() const { return results_; }

 private:
  Results results_;
  CommandLintConfig config_;
};

// A runner for the lint command `command`, with the embedded word list and
// the words its parent (the plugin's root) adds through the annotations.
errors::Result<CommandLintRunner> NewCommandLinter(cli::Command& command);

// Appends `words` to the annotations of `root` that lint reads, keeping what
// they held.
void AddPluginWords(cli::Command& root, const VarnuTerms& words);

// The host tool's word list, as YAML: "nouns", "verbs", "global-flags" and
// "command-flags", each a sequence of words.
std::string_view HostWords();

}  // namespace dral::lint
