// rules: the pieces behind the lint command, open to its tests.
//
//   auto words = lint::internal::DecodeWords(lint::internal::EmbeddedWords());
//   lint::internal::HUXTerms rule;
//   rule.Init({*words, &lintCommand});
//   std::optional<lint::Results> found = rule.Execute();
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/lint/lint.h"

namespace dral::lint::internal {

// The embedded word list, as YAML text.
std::string_view EmbeddedWords();

// Decodes a word list. Missing keys leave their list empty; unknown keys are
// ignored; a list that is not a sequence of scalars is an error.
errors::Result<WordList> DecodeWords(std::string_view yaml);

// DecodeWords on `yaml`; on failure prints "Unmarshal: " and the decoder's
// message through the command's print channel and returns the error.
errors::Result<WordList> LoadWords(std::string_view yaml, const cli::Command& command);
inline errors::Result<WordList> loadPluginWords(const cli::Command& command) {
  return LoadWords(EmbeddedWords(), command);
}

// Whether an entry equals the word, byte for byte.
bool contains(const std::vector<std::string>& list, std::string_view word);
// The first word of a use text ("" when it has none).
std::string rawUse(std::string_view use);

// A new `lint` command; NewPlugin attaches one to every plugin's root.
std::unique_ptr<cli::Command> NewLintCmd();

// Findings: a command's use text to the messages recorded for it, in order.
using Results = std::map<std::string, std::vector<std::string>>;

// What the rules work with: the word list and the lint command itself (the
// rules start from its parent).
struct CommandLintConfig {
  WordList cliTerms;
  cli::Command* cmd = nullptr;
};

// A rule: Init prepares it for one run; Execute returns its findings, or
// nothing when the rule was skipped.
class commandLint {
 public:
  virtual ~commandLint() = default;
  virtual std::optional<Results> Execute() = 0;
  virtual void Init(const CommandLintConfig& config) = 0;
};

// Word rule: the root's first word must be a noun; each child's first word a
// noun or a verb ("lint" and "help" exempt). Findings go under the root.
class HUXTerms : public commandLint {
 public:
  std::optional<Results> Execute() override;
  void Init(const CommandLintConfig& config) override;

 private:
  cli::Command* cmd_ = nullptr;
  std::vector<std::string> nouns_;
  std::vector<std::string> verbs_;
};

// Flag rule: local flags must be command flags, persistent flags global
// flags; walks down through children that declare flags.
class HUXFlags : public commandLint {
 public:
  std::optional<Results> Execute() override;
  void Init(const CommandLintConfig& config) override;
  void lint(const cli::Command& command);

 private:
  cli::Command* cmd_ = nullptr;
  std::vector<std::string> cmdFlags_;
  std::vector<std::string> globalFlags_;
  Results results_;
};

// Runs the rules over one tree and prints what they found.
class CommandLintRunner {
 public:
  CommandLintRunner(Results results, CommandLintConfig config)
      : results_(std::move(results)), config_(std::move(config)) {}

  // Runs every rule in order, each made afresh for this run; true when none
  // recorded a finding.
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

}  // namespace dral::lint::internal
