/*
 * Checks the words and flag names of a command tree against word lists and reports those that are
 * not in them. The lint command's handler builds a runner from the loaded list plus the words
 * annotated on its parent command, runs two rules on the tree from that parent, and prints a table
 * if either found something. Both rules return messages keyed by a command's Use text, and the
 * runner merges them into one result. A rule must be initialised before it executes, and the
 * runner must run before its output has anything to show.
 */
#include "plugin-runtime/plugin/lint/lint.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>

#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/base/unicode.h"
#include "plugin-runtime/component/output_writer.h"
#include "plugin-runtime/plugin/lint/internal/rules.h"
#include "plugin-runtime/yaml/parse.h"
#include "plugin-runtime/yaml/record.h"

namespace dral::lint {

// The word list's keys, for decoding.
constexpr auto YamlFields(const WordList*) {
  return yaml::Fields(yaml::Field("nouns", &WordList::Nouns), yaml::Field("verbs", &WordList::Verbs),
                      yaml::Field("global-flags", &WordList::GlobalFlags),
                      yaml::Field("command-flags", &WordList::CommandFlags));
}

namespace internal {
namespace {

bool HasNoLint(const cli::Flag& flag) { return flag.annotations.contains("no-lint"); }

bool DeclaresFlags(const cli::Command& command) {
  return !command.Flags().Empty() || !command.PersistentFlags().Empty();
}

}  // namespace

// Decodes the first YAML document and ignores later ones. Text without a document gives four empty
// lists, not an error.
errors::Result<WordList> DecodeWords(std::string_view text) {
  auto documents = yaml::Parse(text);
  if (!documents) return documents.error();
  WordList terms;
  if (documents->empty()) return terms;
  if (auto ok = yaml::Decode((*documents)[0], &terms); !ok) return ok.error();
  return terms;
}

// Prints a decoding failure through the command and still returns it, so the caller has to check
// the result.
errors::Result<WordList> LoadWords(std::string_view yaml, const cli::Command& command) {
  auto terms = DecodeWords(yaml);
  if (!terms) command.Print("Unmarshal: " + terms.error().message());
  return terms;
}

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Words end at Unicode white space, as in the rest of the help code. The
// scan may go byte by byte: a continuation byte never starts a white-space
// character, and the word ends at the first byte of one.
std::string rawUse(std::string_view use) {
  // With "  update \t--opt-in" the trimmed text begins at the "u", the scan stops at index 6, and
  // the word is "update".
  const std::string_view rest = base::TrimLeftSpace(use);
  size_t end = 0;
  while (end < rest.size() && base::SpaceAt(rest, end) == 0) ++end;
  return std::string(rest.substr(0, end));
}

// --- The word rule -------------------------------------------------------------

void HUXTerms::Init(const CommandLintConfig& config) {
  // The config names the lint command itself; the tree to check starts at its parent.
  cmd_ = config.cmd != nullptr ? config.cmd->Parent() : nullptr;
  nouns_ = config.cliTerms.Nouns;
  verbs_ = config.cliTerms.Verbs;
}

// No value means the rule did not apply; an empty result means it ran and found nothing.
std::optional<Results> HUXTerms::Execute() {
  Results results;
  // A lint command attached to nothing has no tree to check.
  if (cmd_ == nullptr) return std::nullopt;
  // The presence of the key decides, so an empty annotation value skips the rule as well.
  if (cmd_->Annotations().contains("no-lint")) return std::nullopt;

  const std::string root_word = rawUse(cmd_->Use());
  if (!contains(nouns_, root_word)) {
    results[cmd_->Use()].push_back("unknown top-level term " + root_word + ", expected standard noun");
  }
  for (const cli::Command* child : cmd_->SortedCommands()) {
    const std::string word = rawUse(child->Use());
    if (word == "lint" || word == "help") continue;
    if (!contains(nouns_, word) && !contains(verbs_, word)) {
      // Filed under the root's Use, not the child's, so an unknown child word appears on a row of
      // the root.
      results[cmd_->Use()].push_back("unknown subcommand term " + word + ", expected standard term");
    }
  }
  return results;
}

// --- The flag rule -------------------------------------------------------------

void HUXFlags::Init(const CommandLintConfig& config) {
  cmd_ = config.cmd != nullptr ? config.cmd->Parent() : nullptr;
  cmdFlags_ = config.cliTerms.CommandFlags;
  globalFlags_ = config.cliTerms.GlobalFlags;
  // lint() appends to results_, so a rule object used again would repeat its old findings without
  // this.
  results_.clear();
}

std::optional<Results> HUXFlags::Execute() {
  if (cmd_ != nullptr) lint(*cmd_);
  return results_;
}

// Checks one command, then recurses into its children. Findings are keyed by Use text, so two
// commands with the same Use share one entry.
void HUXFlags::lint(const cli::Command& command) {
  if (command.Use() == "lint") return;

  for (const cli::Flag* flag : command.LocalNonPersistentFlags().Sorted()) {
    if (HasNoLint(*flag) || contains(cmdFlags_, flag->name)) continue;
    results_[command.Use()].push_back("unexpected flag " + flag->name + ", expected standard flag");
  }
  // Persistent flags reach every command below, so they are held to the
  // global vocabulary, and "no-lint" does not excuse them.
  for (const cli::Flag* flag : command.PersistentFlags().Sorted()) {
    if (contains(globalFlags_, flag->name)) continue;
    results_[command.Use()].push_back("unexpected global flag " + flag->name + ", expected standard flag");
  }
  for (const cli::Command* child : command.SortedCommands()) {
    // The guard applies to children; Execute passes the root to lint() whether or not it declares
    // flags.
    if (DeclaresFlags(*child)) lint(*child);
  }
}

std::unique_ptr<cli::Command> NewLintCmd() {
  return std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "lint",
      .short_description = "Lint the command structure",
      .long_description = "Lint this command's full flag and cmd tree. The cmd or flag will be skipped when "
                          "annotated with 'no-lint'",
      .hidden = true,
      .silence_usage = true,
      .handler = [](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
        // If the words cannot be loaded, the command fails before a rule runs. Findings are
        // printed first and then turned into the error.
        auto runner = NewCommandLinter(command);
        if (!runner) return runner.error();
        if (runner->Run()) return {};
        runner->Output();
        return errors::New("command linting failed");
      },
  });
}

}  // namespace internal

namespace {

// Shared by AddPluginWords and NewCommandLinter, so that the key written for a list is the key
// read back into it.
constexpr std::pair<const char*, std::vector<std::string> WordList::*> kPluginWordLists[] = {
    {kNounsAnnotation, &WordList::Nouns},
    {kVerbsAnnotation, &WordList::Verbs},
    {kGlobalFlagsAnnotation, &WordList::GlobalFlags},
    {kCommandFlagsAnnotation, &WordList::CommandFlags},
};

// The words of an annotation: separated by commas or ASCII white space.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
      // Runs of separators yield no empty words: " notes ,\tnote" gives "notes" and "note".
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before it collects the next
      // word.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

errors::Result<internal::CommandLintRunner> internal::NewCommandLinter(cli::Command& command) {
  auto terms = loadPluginWords(command);
  if (!terms) return terms.error();
  if (const cli::Command* root = command.Parent()) {
    for (const auto& [key, list] : kPluginWordLists) {
      auto found = root->Annotations().find(key);
      if (found == root->Annotations().end()) continue;
      for (std::string& word : SplitWords(found->second)) ((*terms).*list).push_back(std::move(word));
    }
  }
  // The runner holds a pointer to the command, which must outlive it.
  return CommandLintRunner(Results{}, CommandLintConfig{std::move(*terms), &command});
}

void AddPluginWords(cli::Command& root, const WordList& words) {
  for (const auto& [key, list] : kPluginWordLists) {
    for (const std::string& word : words.*list) {
      // Looked up inside the word loop, so an empty list creates no annotation. Words are joined
      // unescaped: one that contains a comma or a space is read back as several.
      std::string& annotation = root.Annotations()[key];
      annotation += (annotation.empty() ? "" : ",") + word;
    }
  }
}

std::string_view HostWords() { return internal::EmbeddedWords(); }

namespace internal {

bool CommandLintRunner::Run() {
  // Rules of this run alone: nothing of one lint reaches another.
  HUXTerms terms;
  HUXFlags flags;
  // The order shows in the table: for one command, messages of the word rule precede those of the
  // flag rule.
  const std::array<commandLint*, 2> rules = {&terms, &flags};
  bool clean = true;
  for (commandLint* rule : rules) {
    rule->Init(config_);
    std::optional<Results> found = rule->Execute();
    if (!found) continue;
    for (auto& [command, messages] : *found) {
      auto& list = results_[command];
      list.insert(list.end(), messages.begin(), messages.end());
      // The rules create an entry only when they push a message, so the existence of one entry is
      // enough to fail the run.
      clean = false;
    }
  }
  return clean;
}

void CommandLintRunner::Output() const {
  std::ostringstream table;
  component::OutputWriter writer = component::NewOutputWriterWithOptions(
      table, component::OutputType(component::OutputTypeTable), {}, {"command", "lint"});
  for (const auto& [command, messages] : results_) {
    for (const auto& message : messages) writer.AddRow({command, message});
  }
  writer.Render();
  // The table follows the command's own output sink, while the closing "---" goes straight to
  // standard output.
  if (config_.cmd != nullptr) {
    config_.cmd->WriteOut(table.str());
  } else {
    base::WriteStdout(table.str());
  }
  base::WriteStdout("---\n");
}

}  // namespace internal
}  // namespace dral::lint
