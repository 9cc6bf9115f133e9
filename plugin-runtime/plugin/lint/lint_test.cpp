/*
 * Tests the lint rules at three levels: the word helpers alone, each rule on a small hand-built
 * tree, and the lint command executed through its root. The rule tests use a short fixed word
 * list, so they do not depend on the embedded one, whose shape and contents have a test of their
 * own. The command tests build a plugin-like tree whose output sinks append to strings, and
 * redirect the process's standard output to a scratch file, because the table and the closing
 * "---" leave by different routes.
 */
#include "plugin-runtime/plugin/lint/lint.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/plugin/lint/internal/rules.h"

namespace dral::lint {
namespace {

using internal::CommandLintConfig;
using internal::contains;
using internal::rawUse;
using internal::Results;

TEST(RawUse, IsTheFirstWord) {
  EXPECT_EQ(rawUse("help [command]"), "help");
  EXPECT_EQ(rawUse("  update \t--opt-in"), "update");
  EXPECT_EQ(rawUse("lint"), "lint");
  EXPECT_EQ(rawUse(""), "");
  // Trimming leaves nothing here, so the scan ends at once with an empty word.
  EXPECT_EQ(rawUse(" \t "), "");
  EXPECT_EQ(rawUse("\xC2\xA0get\xE3\x80\x80NAME"), "get");  // no-break and ideographic spaces split too
  EXPECT_EQ(rawUse("\xE3\x80\x80"), "");
  EXPECT_EQ(rawUse("caf\xC3\xA9\xFF x"), "caf\xC3\xA9\xFF");  // a stray byte is part of the word
  EXPECT_TRUE(contains({"a", "b"}, "b"));
  // Words match exactly: case counts, and the next check shows that a prefix of a listed word does
  // not match.
  EXPECT_FALSE(contains({"a", "b"}, "B"));
  EXPECT_FALSE(contains({"ab"}, "a"));
}

// --- Rules on small trees -----------------------------------------------------

const WordList kTerms = {
    .Nouns = {"plugin", "status"},
    .Verbs = {"get", "update", "completion"},
    .GlobalFlags = {"verbose"},
    .CommandFlags = {"output", "timeout"},
};

// A root with a lint command below it, as the rules expect.
struct Tree {
  cli::Command root;
  // Points at the command that root owns, so it is valid only as long as the tree is.
  cli::Command* lint;

  explicit Tree(std::string use) : root(cli::CommandOptions{.use = std::move(use)}) {
    lint = &root.AddCommand(internal::NewLintCmd());
  }
  // The parent need not belong to this tree: nothing of the object itself is used, and one test
  // passes the root of another tree.
  cli::Command& Add(cli::Command& parent, std::string use) {
    return parent.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = std::move(use)}));
  }
  // Hands the rules the lint command, not the root; they reach the root through its parent link.
  CommandLintConfig config() const { return {kTerms, lint}; }
};

// Runs Init and then Execute, as the runner does. A skipped rule and one without findings both
// come back as empty results, so a test that cares about the difference passes `skipped`.
Results RunRule(internal::commandLint& rule, const Tree& tree, bool* skipped = nullptr) {
  rule.Init(tree.config());
  std::optional<Results> found = rule.Execute();
  if (skipped) *skipped = !found.has_value();
  return found.value_or(Results{});
}

// The findings share one key, the root's full Use "frob [flags]", while the messages quote just
// the first word, "frob".
TEST(HUXTerms, ChecksTheRootNounAndTheChildrensWords) {
  Tree tree("frob [flags]");
  tree.Add(tree.root, "status");
  tree.Add(tree.root, "get NAME");
  tree.Add(tree.root, "update\xE3\x80\x80NAME");  // the word ends at the ideographic space
  tree.Add(tree.root, "help [command]");          // exempt
  // The exemption compares the whole first word with "lint", so a longer word that starts the same
  // way is still checked.
  tree.Add(tree.root, "linter");                  // not exempt
  cli::Command& hidden = tree.Add(tree.root, "zap");
  hidden.SetHidden(true);
  hidden.Annotations()["no-lint"] = "true";  // a child's annotation is not looked at
  tree.Add(tree.Add(tree.root, "plugin"), "grandchild-is-not-visited");
  // An empty Use has an empty first word, which is in neither list; its message therefore has
  // nothing between "term" and the comma.
  tree.Add(tree.root, "");

  internal::HUXTerms rule;
  // The root's message comes first, then the children in sorted order: the empty word, "linter",
  // "zap". They were added in a different order.
  EXPECT_EQ(RunRule(rule, tree), (Results{{"frob [flags]",
                                           {"unknown top-level term frob, expected standard noun",
                                            "unknown subcommand term , expected standard term",
                                            "unknown subcommand term linter, expected standard term",
                                            "unknown subcommand term zap, expected standard term"}}}));
}

TEST(HUXTerms, NoLintOnTheRootSkipsTheRule) {
  Tree tree("frob");
  // An empty value is used on purpose: the rule asks whether the key exists, not what it holds.
  tree.root.Annotations()["no-lint"] = "";
  tree.Add(tree.root, "bogus");
  internal::HUXTerms rule;
  bool skipped = false;
  EXPECT_TRUE(RunRule(rule, tree, &skipped).empty());
  EXPECT_TRUE(skipped);

  // This tree has no findings either, but here the rule did run, so `skipped` must turn back to
  // false.
  Tree clean("plugin");
  tree.Add(clean.root, "get");
  EXPECT_TRUE(RunRule(rule, clean, &skipped).empty());
  EXPECT_FALSE(skipped);
}

TEST(HUXFlags, ChecksLocalAndPersistentFlagsDownThroughFlaggedChildren) {
  Tree tree("plugin");
  tree.root.PersistentFlags().Add<cli::Int32>("verbose", 0, "");
  tree.root.PersistentFlags().Add<cli::Bool>("loud", false, "").annotations["no-lint"] = {"true"};  // not honoured
  tree.root.Flags().Add<cli::String>("output", "", "");

  cli::Command& get = tree.Add(tree.root, "get [flags]");
  // Added as zeta, alpha, mid; the expected messages are in sorted order: alpha, mid, zeta.
  get.Flags().Add<cli::Bool>("zeta", false, "");
  get.Flags().Add<cli::Bool>("alpha", false, "");
  get.Flags().Add<cli::String>("mid", "", "");
  // "timeout" is in the command flag list, so it leaves no message.
  get.Flags().Add<cli::Int>("timeout", 0, "");
  // The annotation holds an empty list and still excuses the flag, since its presence is what
  // counts.
  get.Flags().Add<cli::Bool>("skipped", false, "").annotations["no-lint"] = {};

  // A child without flags is not walked, whatever lies below it.
  cli::Command& status = tree.Add(tree.root, "status");
  // "status" declares no flags, so the walk stops there and "bad-deep" is missing from the
  // expected findings.
  tree.Add(status, "deep").Flags().Add<cli::Bool>("bad-deep", false, "");

  // The lint command itself is never checked.
  tree.lint->Flags().Add<cli::Bool>("lint-own", false, "");

  internal::HUXFlags rule;
  const Results want = {
      {"plugin", {"unexpected global flag loud, expected standard flag"}},
      {"get [flags]",
       {"unexpected flag alpha, expected standard flag", "unexpected flag mid, expected standard flag",
        "unexpected flag zeta, expected standard flag"}},
  };
  // The same rule object is used for both runs, which is what makes the second one a test of Init.
  EXPECT_EQ(RunRule(rule, tree), want);
  // Init starts afresh: a second run finds the same, not twice as much.
  EXPECT_EQ(RunRule(rule, tree), want);
}

// A child's persistent flags are checked against the global list too: "verbose" passes although it
// is not among the command flags of kTerms, and "output" fails although it is.
TEST(HUXFlags, PersistentFlagsOfAChildAreGlobalFlags) {
  Tree tree("plugin");
  cli::Command& get = tree.Add(tree.root, "get");
  get.PersistentFlags().Add<cli::Bool>("verbose", false, "");
  get.PersistentFlags().Add<cli::Bool>("output", false, "");  // a command flag, but not a global one
  internal::HUXFlags rule;
  EXPECT_EQ(RunRule(rule, tree), (Results{{"get", {"unexpected global flag output, expected standard flag"}}}));
}

// --- The embedded word list ----------------------------------------------------

TEST(EmbeddedWords, HasTheDocumentedShape) {
  const std::string_view text = internal::EmbeddedWords();
  // 6655 bytes of plain words, and the quotes of the two entries "yes",
  // which a YAML 1.1 reader would otherwise take for a boolean.
  EXPECT_EQ(text.size(), 6659u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '"'), 4);
  // An unquoted entry would be read as a boolean by some YAML readers, so the bare form must not
  // occur.
  EXPECT_EQ(text.find("- yes\n"), std::string_view::npos);
  EXPECT_TRUE(text.starts_with("---\nnouns:\n  - "));
  EXPECT_TRUE(text.ends_with("\n"));

  auto terms = internal::DecodeWords(text);
  ASSERT_TRUE(terms) << terms.error().message();
  // The counts pin the size of each list, so adding or removing an entry means changing the number
  // here and the byte count above.
  EXPECT_EQ(terms->Nouns.size(), 122u);
  EXPECT_EQ(terms->Verbs.size(), 46u);
  EXPECT_EQ(terms->GlobalFlags.size(), 17u);
  EXPECT_EQ(terms->CommandFlags.size(), 229u);

  for (const char* noun : {"cluster", "config", "docs", "namespace", "plugin", "post-install", "status", "telemetry",
                           "cli-usage-analytics"}) {
    EXPECT_TRUE(contains(terms->Nouns, noun)) << noun;
  }
  for (const char* verb : {"completion", "create", "delete", "describe", "generate-docs", "get", "info", "list",
                           "update", "version", "collect"}) {
    EXPECT_TRUE(contains(terms->Verbs, verb)) << verb;
  }
  for (const char* flag : {"help", "log-file", "namespace", "no-color", "output-format", "verbose", "yes"}) {
    EXPECT_TRUE(contains(terms->GlobalFlags, flag)) << flag;
  }
  // "verbose", "yes" and "help" are expected in both flag lists, because the flag rule looks a
  // local flag up in one list and a persistent flag in the other.
  for (const char* flag :
       {"docs-dir", "dry-run", "output", "timeout", "verbose", "yes", "quiet", "opt-in", "opt-out", "help"}) {
    EXPECT_TRUE(contains(terms->CommandFlags, flag)) << flag;
  }
}

// Both kinds of failure must reach the user with the same prefix: text that is not valid YAML, and
// valid YAML of the wrong shape.
TEST(LoadWords, PrintsTheDecoderMessageOnFailure) {
  cli::Command command(cli::CommandOptions{.use = "lint"});
  std::string printed;
  // Collects what LoadWords prints through the command, so the text can be compared with the
  // returned error.
  command.SetOut([&](std::string_view text) { printed += text; });

  // An unknown key is ignored and empty text gives an empty list. The next three cases parse but
  // do not fit the word list: a mapping in place of a sequence, a sequence in place of a word, and
  // a sequence at the top level. The last does not parse at all.
  struct {
    const char* yaml;
    bool ok;
  } cases[] = {
      {"nouns: [a, b]\nother: {x: 1}\n", true},
      {"", true},
      {"nouns: {a: b}\n", false},
      {"verbs:\n  - [nested]\n", false},
      {"- just\n- a list\n", false},
      {"nouns: [unclosed\n", false},
  };
  for (const auto& c : cases) {
    // The sink appends, so text from the case before would otherwise be compared again.
    printed.clear();
    auto terms = internal::LoadWords(c.yaml, command);
    EXPECT_EQ(terms.has_value(), c.ok) << c.yaml;
    if (c.ok) {
      EXPECT_EQ(printed, "") << c.yaml;
    } else {
      // Stops the test here if the load succeeded, because the next lines read the error.
      ASSERT_FALSE(terms);
      EXPECT_EQ(printed, "Unmarshal: " + terms.error().message()) << c.yaml;
      EXPECT_FALSE(terms.error().message().empty());
    }
  }
}

// --- The command, run through the framework -------------------------------------

// Points standard output at a file in a scratch directory for the life of
// the object.
class CapturedStdout {
 public:
  CapturedStdout() {
    // Flushes what stdio still buffers to the real standard output, so that it does not end up in
    // the capture file.
    std::fflush(stdout);
    fd_ = open((dir_.path() + "/stdout").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Keeps a second descriptor for the real standard output; without it there would be nothing to
    // restore once dup2 replaces the stream.
    saved_ = dup(STDOUT_FILENO);
    dup2(fd_, STDOUT_FILENO);
  }
  // Restores the stream even if text() was not called. The file is closed in the body, before dir_
  // is destroyed as a member.
  ~CapturedStdout() {
    Restore();
    close(fd_);
  }
  // Ends the capture and returns what was written. Output printed after this call goes to the real
  // stream, so it belongs after the code under test.
  std::string text() {
    Restore();
    std::string out;
    char buffer[4096];
    // The duplicated descriptor shares its file offset with fd_, so after the writes the offset
    // stands at the end and reading has to start over from 0.
    lseek(fd_, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  // Runs at most once per object: saved_ becomes -1, so the destructor's call after text() does
  // nothing.
  void Restore() {
    if (saved_ < 0) return;
    // Must come before dup2, while the stream still points at the file, or buffered text would
    // escape the capture.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  dral::base::testing::ScratchDir dir_;
  int fd_ = -1;
  int saved_ = -1;
};

// The plugin's own tree, as the plugin runtime builds it.
struct PluginTree {
  cli::Command root{cli::CommandOptions{.use = "telemetry", .short_description = "telemetry"}};
  std::string out, err;

  // Builds a tree that passes both rules with the host's list alone. The group
  // "cli-usage-analytics" declares no flags, so the flag rule does not enter it, and the flags of
  // "collect" and "update" are not checked.
  PluginTree() {
    root.PersistentFlags().Add<cli::Int32>("verbose", 0, "");
    auto& group = Add(root, "cli-usage-analytics");
    group.SetAliases({"cua"});
    Add(group, "collect").Flags().Add<cli::Bool>("quiet", 'q', false, "");
    // The last command of the group is "collect", added on the line before; this gives it a second
    // flag.
    group.Commands().back()->Flags().Add<cli::Int64>("timeout", 't', 2, "");
    Add(group, "status");
    auto& update = Add(group, "update");
    update.Flags().Add<cli::Bool>("opt-in", false, "");
    update.Flags().Add<cli::Bool>("opt-out", false, "");
    for (const char* name : {"describe", "version", "info"}) Add(root, name);
    root.AddCommand(internal::NewLintCmd());
    Add(root, "generate-docs").Flags().Add<cli::String>("docs-dir", 'd', "", "");
    Add(root, "post-install");
    // Both sinks capture `this`, so the tree must stay where it was constructed while commands
    // run.
    root.SetOut([this](std::string_view text) { out += text; });
    root.SetErr([this](std::string_view text) { err += text; });
  }
  cli::Command& Add(cli::Command& parent, std::string use) {
    // The handler succeeds without doing anything, since the lint tests need the shape of the tree
    // and not its behaviour.
    return parent.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
        .use = std::move(use),
        .handler = [](cli::Command&, const std::vector<std::string>&) -> errors::Status { return {}; }}));
  }
};

// Success must print nothing on any of the three routes: standard output, the command's output and
// its error output.
TEST(LintCommand, PassesThePluginsOwnTreeSilently) {
  PluginTree tree;
  CapturedStdout stdout_capture;
  errors::Status status = tree.root.Execute({"lint"});
  EXPECT_TRUE(status) << status.error().message();
  EXPECT_EQ(stdout_capture.text(), "");
  EXPECT_EQ(tree.out, "");
  EXPECT_EQ(tree.err, "");
}

TEST(LintCommand, PrintsFindingsThenFails) {
  PluginTree tree;
  // The misspelt root gives one finding. The child added next gives two: its word, filed under the
  // root, and its flag, filed under the child itself.
  tree.root.SetUse("telemtry");
  tree.Add(tree.root, "frobnicate").Flags().Add<cli::Bool>("x-ray", false, "");

  CapturedStdout stdout_capture;
  errors::Status status = tree.root.Execute({"lint"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "command linting failed");
  // The table went to the root's sink, so standard output holds just the separator.
  EXPECT_EQ(stdout_capture.text(), "---\n");
  // Rows are grouped by command in sorted order, so "frobnicate" precedes "telemtry" although the
  // word rule ran first.
  EXPECT_EQ(tree.out,
            "  COMMAND     LINT                                                        \n"
            "  frobnicate  unexpected flag x-ray, expected standard flag               \n"
            "  telemtry    unknown top-level term telemtry, expected standard noun     \n"
            "  telemtry    unknown subcommand term frobnicate, expected standard term  \n");
  EXPECT_EQ(tree.err, "Error: command linting failed\n");  // no usage text
}

// A plugin of its own: root "notes" with a group "note", the persistent flag
// "notes-file" and the group's local flag "pinned", none of them in the host's
// list.
struct NotesTree : PluginTree {
  // The base constructor has already built the telemetry tree, so its children stay in place and
  // pass; the findings come from what is changed or added here.
  NotesTree() {
    root.SetUse("notes");
    root.PersistentFlags().Add<cli::String>("notes-file", "", "");
    // Its own flag makes "note" a child that the flag rule enters, so "pinned" is checked.
    Add(root, "note").Flags().Add<cli::Bool>("pinned", false, "");
  }
};

// Each case adds more words to the same tree, and the expected table shrinks from four findings to
// two and then to none.
TEST(LintCommand, APluginsOwnWordsAreAddedThroughItsRoot) {
  struct Case {
    const char* label;
    WordList words;
    const char* out;
  };
  const Case cases[] = {
      {"NoWords",
       {},
       "  COMMAND  LINT                                                       \n"
       "  note     unexpected flag pinned, expected standard flag             \n"
       "  notes    unknown top-level term notes, expected standard noun       \n"
       "  notes    unknown subcommand term note, expected standard term       \n"
       "  notes    unexpected global flag notes-file, expected standard flag  \n"},
      {"Nouns",
       {.Nouns = {"notes", "note"}},
       "  COMMAND  LINT                                                       \n"
       "  note     unexpected flag pinned, expected standard flag             \n"
       "  notes    unexpected global flag notes-file, expected standard flag  \n"},
      // "note" as a verb serves the word rule of the root's children as well.
      {"Everything",
       {.Nouns = {"notes"}, .Verbs = {"note"}, .GlobalFlags = {"notes-file"}, .CommandFlags = {"pinned"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NotesTree tree;
    AddPluginWords(tree.root, c.words);
    errors::Status status;
    {
      // The inner scope ends the capture before the checks below, so their failure messages reach
      // the real standard output.
      CapturedStdout stdout_capture;  // the "---" after a table
      status = tree.root.Execute({"lint"});
    }
    // An empty expected table stands for success: lint fails exactly when it has rows to print.
    EXPECT_EQ(status.has_value(), *c.out == '\0');
    EXPECT_EQ(tree.out, c.out);
  }
}

TEST(LintCommand, AnnotationsTakeCommasAndSpacesAndAddWordsKeepsWhatTheyHeld) {
  NotesTree tree;
  // Written by hand, not through AddPluginWords, to mix a leading space, a comma and a tab. It
  // must read back as the two words "notes" and "note".
  tree.root.Annotations()[kNounsAnnotation] = " notes ,\tnote";
  AddPluginWords(tree.root, {.GlobalFlags = {"notes-file"}});
  AddPluginWords(tree.root, {.CommandFlags = {"pinned"}});
  // The first word is written without a leading comma, and the call that added only command flags
  // left this key alone.
  EXPECT_EQ(tree.root.Annotations()[kGlobalFlagsAnnotation], "notes-file");
  AddPluginWords(tree.root, {.GlobalFlags = {"other"}});
  // Appended after the existing word. "other" names no flag of the tree, and an unused word does
  // not make lint fail.
  EXPECT_EQ(tree.root.Annotations()[kGlobalFlagsAnnotation], "notes-file,other");
  errors::Status status;
  {
    CapturedStdout stdout_capture;
    status = tree.root.Execute({"lint"});
  }
  EXPECT_TRUE(status) << tree.out;
}

TEST(LintCommand, NoLintStillDoesNotExcuseAPersistentFlag) {
  NotesTree tree;
  // Excuses the other three findings of this tree, so that the persistent flag is the one left.
  AddPluginWords(tree.root, {.Nouns = {"notes", "note"}, .CommandFlags = {"pinned"}});
  tree.root.PersistentFlags().Lookup("notes-file")->annotations["no-lint"] = {"true"};
  errors::Status status;
  {
    CapturedStdout stdout_capture;
    status = tree.root.Execute({"lint"});
  }
  EXPECT_FALSE(status);
  EXPECT_EQ(tree.out,
            "  COMMAND  LINT                                                       \n"
            "  notes    unexpected global flag notes-file, expected standard flag  \n");
  EXPECT_EQ(tree.out,
            "  COMMAND  LINT                                                       \n"
            "  notes    unexpected global flag notes-file, expected standard flag  \n");
}

TEST(HostWords, IsTheEmbeddedList) {
  EXPECT_EQ(HostWords(), internal::EmbeddedWords());
  EXPECT_TRUE(HostWords().starts_with("---\nnouns:\n"));
}

// Inspects the command as it is made, without a parent and without running it.
TEST(LintCmd, IsHiddenAndSilencesUsage) {
  std::unique_ptr<cli::Command> made = internal::NewLintCmd();
  cli::Command& lint = *made;
  EXPECT_EQ(lint.Use(), "lint");
  EXPECT_TRUE(lint.Hidden());
  EXPECT_TRUE(lint.SilenceUsage());
  EXPECT_TRUE(lint.Runnable());
  EXPECT_EQ(lint.Long(),
            "Lint this command's full flag and cmd tree. The cmd or flag will be skipped when annotated with "
            "'no-lint'");
  // It has no flags of its own, so whatever flags it accepts come from the tree it is added to.
  EXPECT_TRUE(lint.Flags().Empty());
}

}  // namespace
}  // namespace dral::lint
