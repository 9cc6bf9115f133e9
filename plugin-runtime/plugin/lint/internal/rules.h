// rules: the pieces behind the lint command, open to its tests.
//
//   auto words = lint::internal::DecodeWords(lint::internal::EmbeddedWords());
//   lint::internal::HUXTerms rule;
//   rule.Init({*words, &lintCommand});
//   std::optional<lint::Results> found = rule.Execute();
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/lint/lint.h"

namespace dral::lint::internal {

// The embedded word list, as YAML text.
std::string_view EmbeddedWords();

// Decodes a word list. Missing keys leave their list empty; unknown keys are
// ignored; a list that is not a sequence of scalars is an error.
errors::Result<VarnuTerms> DecodeWords(std::string_view yaml);

// DecodeWords on `yaml`; on failure prints "Unmarshal: " and the decoder's
// message through the command's print channel and returns the error.
errors::Result<VarnuTerms> LoadWords(std::string_view yaml, const cli::Command& command);
inline errors::Result<VarnuTerms> loadPluginWords(const cli::Command& command) {
  return LoadWords(EmbeddedWords(), command);
}

// Whether an entry equals the word, byte for byte.
bool contains(const std::vector<std::string>& list, std::string_view word);
// The first word of a use text ("" when it has none).
std::string rawUse(std::string_view use);

// A new `lint` command (LintCmd() is the process-wide one).
std::unique_ptr<cli::Command> NewLintCmd();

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

// The process-wide rules, in the order they run.
std::span<commandLint* const> Rules();

}  // namespace dral::lint::internal
