/*
 * Exercises the command tree through real command lines: words and flags go into Execute on a
 * root, and the checks compare the command that ran, its arguments, the bound flag values and the
 * text written to two captured channels. The Tree fixture builds the shared tree, and its handlers
 * record runs in fixture fields instead of doing work. Those fields and the captured text persist
 * between runs inside one test, so a test that runs twice clears what it compares exactly.
 * Table-driven dispatch cases come first, then errors, hooks, help pages and lookup. The last two
 * tests use standalone commands to check ownership and cloning.
 */
#include "plugin-runtime/cli/command.h"

#include <gtest/gtest.h>

#include "plugin-runtime/cli/internal/help_view.h"

namespace dral::cli {
namespace {

// A small tree with captured output:
//   app (persistent --verbose int32, display name settable)
//   ├── collect  -q, -t int64; runnable
//   ├── group    alias grp; not runnable
//   │   ├── status   runnable
//   │   └── update   --opt-in; runnable
//   └── secret   hidden, runnable
class Tree : public testing::Test {
 protected:
  Tree() {
    // Binding to a fixture field lets tests read the parsed number directly. Being persistent on
    // the root, the flag is accepted by the commands below it as well.
    root.PersistentFlags().AddVar<Int32>(verbose, "verbose", 0, "Sets the log level.");
    // Both sinks append, so output from successive runs piles up until a test clears the string.
    // Commands below have no sink of their own and fall back to these.
    root.SetOut([this](std::string_view t) { out += t; });
    root.SetErr([this](std::string_view t) { err += t; });
    collect = &root.AddCommand(Make({.use = "collect", .short_description = "Collects data"}));
    collect->Flags().AddVar<Bool>(quiet, "quiet", 'q', false, "disables logging");
    collect->Flags().AddVar<Int64>(timeout, "timeout", 't', 2, "timeout in seconds");
    // Built without Make, so it has no handler: running it shows its help page instead of
    // recording a run.
    group = &root.AddCommand(
        std::make_unique<Command>(CommandOptions{.use = "group", .aliases = {"grp"}, .short_description = "A group"}));
    // The group is attached to the root before it gets children. Path widths are taken when
    // children are added, so the measured path is "app group status" (16 characters) rather than
    // "group status" (12).
    status = &group->AddCommand(Make({.use = "status", .short_description = "Prints status"}));
    update = &group->AddCommand(Make({.use = "update", .short_description = "Updates"}));
    update->Flags().Add<Bool>("opt-in", false, "opt in");
    root.AddCommand(Make({.use = "secret", .short_description = "Hidden", .hidden = true}));
  }

  // A runnable command that records its runs.
  std::unique_ptr<Command> Make(CommandOptions options) {
    // Replaces whatever handler the options carried. It reads fail and failure when it runs, not
    // when it is made, so a test can set them after the tree is built. The path and arguments are
    // recorded before the failure is returned, so a failing run still shows up in ran.
    options.handler = [this](Command& c, const std::vector<std::string>& args) -> errors::Status {
      ran = c.CommandPath();
      ran_args = args;
      if (fail) return errors::New(failure);
      return {};
    };
    return std::make_unique<Command>(std::move(options));
  }

  errors::Status Run(std::vector<std::string> args) { return root.Execute(args); }

  Command root{{.use = "app", .short_description = "The app"}};
  // These four pointers do not own anything: the commands belong to the root or to the group, and
  // stay valid while they remain attached there.
  Command* collect = nullptr;
  Command* group = nullptr;
  Command* status = nullptr;
  Command* update = nullptr;
  int32_t verbose = 0;
  bool quiet = false;
  int64_t timeout = 0;
  // Makes the handlers from Make return an error with the text in failure.
  bool fail = false;
  std::string failure = "boom";
  // Path of the last handler that ran. No run resets it, so an empty value proves that no handler
  // ran only if it was empty beforehand.
  std::string ran;
  std::vector<std::string> ran_args;
  std::string out;
  std::string err;
};

// One command line with the command path, leftover words and verbose value it should lead to. A
// case expects success and an empty error channel.
struct DispatchCase {
  std::string label;
  std::vector<std::string> args;
  std::string ran;
  std::vector<std::string> ran_args;
  int32_t verbose;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.label; }

// Joins the fixture with the parameter, so a case starts from a freshly built tree with verbose at
// 0.
class Dispatch : public Tree, public testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, FindsCommandAndParsesFlagsAnywhere) {
  const DispatchCase& c = GetParam();
  auto st = Run(c.args);
  ASSERT_TRUE(st.has_value()) << st.error().message() << err;
  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(ran_args, c.ran_args);
  EXPECT_EQ(verbose, c.verbose);
  EXPECT_EQ(err, "");
}

// The label becomes part of the test name, so it must be unique here and made of letters and
// digits. In PersistentAfterWords the "5" is consumed as the value of --verbose and only "x" is
// left as an argument; in DashDashStopsCommandWords "group" names a real command but follows "--",
// so it stays an argument.
INSTANTIATE_TEST_SUITE_P(
    Args, Dispatch,
    testing::Values(
        DispatchCase{"Plain", {"collect"}, "app collect", {}, 0},
        DispatchCase{"Alias", {"grp", "status"}, "app group status", {}, 0},
        DispatchCase{"PersistentBeforeWords", {"--verbose", "3", "group", "status"}, "app group status", {}, 3},
        DispatchCase{"PersistentBetweenWords", {"group", "--verbose=4", "status"}, "app group status", {}, 4},
        DispatchCase{"PersistentAfterWords", {"group", "status", "--verbose", "5", "x"}, "app group status", {"x"}, 5},
        DispatchCase{"ExtraWordsAreArguments", {"group", "status", "a", "b"}, "app group status", {"a", "b"}, 0},
        DispatchCase{"DashDashStopsCommandWords", {"collect", "--", "group"}, "app collect", {"group"}, 0},
        DispatchCase{"HiddenCommandRuns", {"secret"}, "app secret", {}, 0}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(Tree, FlagValueNamedLikeACommandIsAValue) {
  // "-t collect" is a value of --timeout, not a command word: parsing fails
  // on it as a number, reported for collect.
  auto st = Run({"collect", "-t", "collect"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "invalid argument \"collect\" for \"-t, --timeout\" flag: invalid syntax");
  // The usage text after the error is that of collect, which shows that the command was found
  // before its flags were parsed.
  EXPECT_TRUE(
      err.starts_with("Error: invalid argument \"collect\" for \"-t, --timeout\" flag: invalid syntax\nUsage:\n  app "
                      "collect [flags]\n"));
}

// --opt-in is declared on update, a sibling of status, and is not persistent, so status refuses
// it. Parsing comes before the handler, which is why ran stays empty.
TEST_F(Tree, LocalFlagOfAnotherCommandIsUnknown) {
  auto st = Run({"group", "status", "--opt-in"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "unknown flag: --opt-in");
  EXPECT_EQ(ran, "");
}

// --verbose is typed after update but declared on the root. It therefore counts as changed among
// all accepted flags and not among the local ones, while Get still finds its value.
TEST_F(Tree, ChangedCoversInheritedFlags) {
  ASSERT_TRUE(Run({"group", "update", "--verbose", "2"}).has_value());
  EXPECT_TRUE(update->AllFlags().AnyChanged());
  EXPECT_FALSE(update->LocalFlags().AnyChanged());
  EXPECT_EQ(update->Get<Int32>("verbose").value(), 2);
}

// "colect" is one inserted letter away from "collect", within the edit distance of 2. The display
// name replaces "app" in both the error and the closing hint, and no usage text is printed.
TEST_F(Tree, UnknownCommandWithSuggestions) {
  root.SetDisplayName("dral app");
  auto st = Run({"colect"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(err,
            "Error: unknown command \"colect\" for \"dral app\"\n"
            "\n"
            "Did you mean this?\n"
            "\tcollect\n"
            "\n"
            "Run 'dral app --help' for usage.\n");
  EXPECT_EQ(out, "");
}

TEST_F(Tree, UnknownCommandSuggestsByPrefixAndNeverHiddenOnes) {
  // Matches by prefix, ignoring case.
  EXPECT_EQ(root.SuggestionsFor("GR"), std::vector<std::string>{"group"});
  // One letter short of "secret", close enough to be suggested if that command were not hidden.
  EXPECT_EQ(root.SuggestionsFor("secre"), std::vector<std::string>{});
  // "1" is the value of --verbose, so "zzz" is the first command word and fails at once; the later
  // "collect" does not rescue the line. With nothing close to "zzz", the suggestion block and its
  // empty lines are left out.
  auto st = Run({"--verbose", "1", "zzz", "collect"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(err, "Error: unknown command \"zzz\" for \"app\"\nRun 'app --help' for usage.\n");
}

// The unknown-command error belongs to the root. Here the search stops at group with "bogus" left
// over, and since group has no handler the run shows its help and succeeds.
TEST_F(Tree, BelowTheRootUnknownWordsShowHelp) {
  ASSERT_TRUE(Run({"group", "bogus"}).has_value());
  EXPECT_TRUE(out.starts_with("A group\n\nUsage:\n  app group [command]\n"));
}

TEST_F(Tree, FailureLayout) {
  fail = true;
  auto st = Run({"group", "status"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "boom");
  // The usage text is fetched after the run on purpose: running adds the help flag to status, so
  // text taken earlier would lack the --help line.
  EXPECT_EQ(err, "Error: boom\n" + status->UsageString() + "\n");
  EXPECT_EQ(out, "");
}

// Silencing affects printing only: the three runs still return an error. The first two use
// settings on status itself, the last one a setting on the root that reaches collect, whose own
// setting is off.
TEST_F(Tree, SilenceSettings) {
  fail = true;
  status->SetSilenceUsage(true);
  ASSERT_FALSE(Run({"group", "status"}).has_value());
  EXPECT_EQ(err, "Error: boom\n");
  err.clear();
  status->SetSilenceErrors(true);
  ASSERT_FALSE(Run({"group", "status"}).has_value());
  EXPECT_EQ(err, "");
  err.clear();
  root.SetSilenceUsage(true);  // the root's setting holds for every command
  ASSERT_FALSE(Run({"collect"}).has_value());
  EXPECT_EQ(err, "Error: boom\n");
}

// The failure line shows a command's message as the command made it (a
// plugin may style it); typed words in the parser's messages are escaped.
TEST_F(Tree, FailureLineKeepsTheMessageAndEscapesTypedWords) {
  fail = true;
  failure = "\x1b[1mbold\x1b[0m failed";
  status->SetSilenceUsage(true);
  ASSERT_FALSE(Run({"group", "status"}).has_value());
  EXPECT_EQ(err, "Error: \x1b[1mbold\x1b[0m failed\n");
  err.clear();
  // The escape and bell bytes come from the typed flag and are printed as the visible text \x1b
  // and \a. The usage text is missing because silencing it on status covers flag errors too.
  ASSERT_FALSE(Run({"group", "status", "--\x1b]0;t\a"}).has_value());
  EXPECT_EQ(err, "Error: unknown flag: --\\x1b]0;t\\a\n");
}

TEST_F(Tree, FlagErrorsPrintUsage) {
  ASSERT_FALSE(Run({"collect", "--bogus"}).has_value());
  EXPECT_EQ(err, "Error: unknown flag: --bogus\n" + collect->UsageString() + "\n");
  err.clear();
  // With no word after it, -t has no value to take, which is reported differently from a value
  // that is not a number.
  ASSERT_FALSE(Run({"collect", "-t"}).has_value());
  EXPECT_TRUE(err.starts_with("Error: flag needs an argument: 't' in -t\nUsage:"));
}

// Only the hook nearest to the command runs: once group has its own, the root's is no longer
// called for status. A hook receives the command being run, not the one it was set on, along with
// the non-flag words, hence "app group status" and a count of 1.
TEST_F(Tree, NearestPersistentPreRunRunsOnceBeforeHandler) {
  std::vector<std::string> calls;
  root.SetPersistentPreRun([&](Command& c, const std::vector<std::string>& args) -> errors::Status {
    calls.push_back("root:" + c.CommandPath() + ":" + std::to_string(args.size()));
    return {};
  });
  ASSERT_TRUE(Run({"group", "status", "x"}).has_value());
  EXPECT_EQ(calls, std::vector<std::string>{"root:app group status:1"});

  group->SetPersistentPreRun([&](Command&, const std::vector<std::string>&) -> errors::Status {
    calls.push_back("group");
    return errors::New("hook failed");
  });
  calls.clear();
  ran.clear();
  auto st = Run({"group", "status"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "hook failed");
  EXPECT_EQ(calls, std::vector<std::string>{"group"});
  EXPECT_EQ(ran, "");  // the handler did not run
  EXPECT_TRUE(err.starts_with("Error: hook failed\nUsage:"));

  calls.clear();
  // The failing hook is still set on group, so success here also shows that help is answered
  // before hooks are reached.
  ASSERT_TRUE(Run({"group", "status", "--help"}).has_value());  // help runs no hook
  EXPECT_TRUE(calls.empty());
}

TEST_F(Tree, HelpFormsPrintTheHelpPageOnOut) {
  status->SetLong("Prints the status.  \n\n");
  // The expected page is built before the first run, so the help flag has to be added by hand or
  // the usage text would lack its line.
  status->InitDefaultHelpFlag();  // as every form of help does
  const std::string page = "Prints the status.\n\n" + status->UsageString();
  EXPECT_NE(page.find("  -h, --help   help for status\n"), std::string::npos);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"group", "status", "--help"},
                                                                             {"group", "status", "-h"},
                                                                             {"help", "group", "status"},
                                                                             {"grp", "status", "--help=true"}}) {
    out.clear();
    ran.clear();
    ASSERT_TRUE(Run(args).has_value()) << err;
    EXPECT_EQ(out, page) << args[0];
    EXPECT_EQ(ran, "");
  }
  EXPECT_EQ(err, "");
}

// The long text wins whenever it is not empty, even if trimming then leaves nothing of it; the
// short text is used only when the long one is empty. Both texts are set anew for each case, so
// nothing carries over.
TEST_F(Tree, HelpPageDescriptionIsTrimmedThenOneEmptyLine) {
  struct {
    std::string long_text, short_text, want;
  } cases[] = {
      {"", "", ""},
      {"", "Short \t\n", "Short\n\n"},
      {"Long\xE3\x80\x80", "Short", "Long\n\n"},  // an ideographic space trails too
      {" \n\t", "Short", "\n\n"},                 // only white space: nothing left, the empty line stays
  };
  for (const auto& c : cases) {
    status->SetLong(c.long_text);
    status->SetShort(c.short_text);
    out.clear();
    ASSERT_TRUE(Run({"group", "status", "--help"}).has_value()) << err;
    EXPECT_EQ(out, c.want + status->UsageString()) << c.long_text << "|" << c.short_text;
  }
}

TEST_F(Tree, HelpFlagBeforeTheWordsAndEmptyWords) {
  // -h takes no value, so "collect" after it is still a command word and the page shown is that of
  // collect, not of the root.
  ASSERT_TRUE(Run({"-h", "collect"}).has_value());
  EXPECT_TRUE(out.starts_with("Collects data\n\nUsage:\n  app collect [flags]\n")) << out;
  out.clear();
  ASSERT_TRUE(Run({"--help", "group", "status"}).has_value());
  EXPECT_TRUE(out.starts_with("Prints status\n\nUsage:\n  app group status [flags]\n")) << out;
  out.clear();
  ASSERT_TRUE(Run({""}).has_value());  // an empty word names no command
  EXPECT_TRUE(out.starts_with("The app\n\nUsage:\n")) << out;
  EXPECT_EQ(err, "");
}

// Pins the whole root page. The secret and completion commands are hidden and absent. Names are
// padded to the minimum width of 11 plus a space, and the usage has only the "[command]" line
// because the root has no handler.
TEST_F(Tree, RootWithoutArgumentsShowsItsHelp) {
  ASSERT_TRUE(Run({}).has_value());
  EXPECT_EQ(out,
            "The app\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  collect     Collects data\n"
            "  group       A group\n"
            "  help        Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help            help for app\n"
            "      --verbose int32   Sets the log level.\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// Pins the page of a command with every section a leaf can show here. The display name changes the
// use line but not the example, which is printed as written. Defaults of false and 0 are not
// mentioned while the 2 of --timeout is, and the root's persistent flag gets its own section.
TEST_F(Tree, DefaultUsageOfASubcommand) {
  collect->SetAliases({"c"});
  collect->SetExample("app collect -q");
  root.SetDisplayName("dral app");
  ASSERT_TRUE(Run({"collect", "--help"}).has_value());
  EXPECT_EQ(out,
            "Collects data\n"
            "\n"
            "Usage:\n"
            "  dral app collect [flags]\n"
            "\n"
            "Aliases:\n"
            "  collect, c\n"
            "\n"
            "Examples:\n"
            "app collect -q\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for collect\n"
            "  -q, --quiet         disables logging\n"
            "  -t, --timeout int   timeout in seconds (default 2)\n"
            "\n"
            "Global Flags:\n"
            "      --verbose int32   Sets the log level.\n");
}

TEST_F(Tree, HelpTopicsAndUnknownHelpTopic) {
  // With neither a handler nor children, this command is listed as a help topic. Its path, "app
  // group concepts", is 18 characters and the longest, so a single space separates it from the
  // description.
  group->AddCommand(
      std::make_unique<Command>(CommandOptions{.use = "concepts", .short_description = "About concepts"}));
  std::string usage = group->UsageString();
  EXPECT_NE(usage.find("Additional help topics:\n  app group concepts About concepts\n"), std::string::npos) << usage;
  // An unknown topic is not a failure: the run succeeds and prints a notice with the root's usage.
  ASSERT_TRUE(Run({"help", "nothing"}).has_value());
  // The print channel is the out sink here.
  EXPECT_TRUE(out.starts_with("Unknown help topic \"nothing\"\nUsage:\n  app [command]\n")) << out;
}

TEST_F(Tree, UsageFunctionIsInheritedAndHelpFlagNamesDisplayName) {
  // Set before the run because the help flag, whose text contains the display name, is added while
  // running.
  root.SetDisplayName("dral x");
  root.SetUsageFunc([](const Command& c) { return "custom usage of " + c.CommandPath() + "\n"; });
  ASSERT_TRUE(Run({"--help"}).has_value());
  EXPECT_EQ(out, "The app\n\ncustom usage of dral x\n");
  EXPECT_EQ(root.Flags().Lookup("help")->usage, "help for dral x");
  EXPECT_EQ(internal::HelpView(root).UseLine(), "dral x [flags]");
  EXPECT_EQ(status->UsageString(), "custom usage of dral x group status\n");
  EXPECT_EQ(internal::HelpView(*status).UseLine(), "dral x group status [flags]");  // --verbose is inherited
  // Never run and without flags, so it has no help flag either and "[flags]" is not appended to
  // its use line.
  Command bare({.use = "bare [file]"});
  EXPECT_EQ(internal::HelpView(bare).UseLine(), "bare [file]");
}

TEST_F(Tree, AvailabilityAndWidths) {
  ASSERT_TRUE(Run({"collect"}).has_value());  // adds help and completion
  // The help command does not count as available, although the root page lists it.
  EXPECT_FALSE(internal::HelpView(*root.HelpCommand()).IsAvailableCommand());
  Command* completion = root.FindChild("completion");
  ASSERT_NE(completion, nullptr);
  EXPECT_TRUE(completion->Hidden());
  // "completion" has 10 characters, so the minimum of 11 still decides the width.
  EXPECT_EQ(internal::HelpView(root).NameWidth(), 11);
  root.AddCommand(Make({.use = "a-very-long-hidden-name", .hidden = true}));
  EXPECT_EQ(internal::HelpView(root).NameWidth(), 23);    // hidden children count
  EXPECT_EQ(internal::HelpView(*group).PathWidth(), 16);  // "app group status"
  Command empty({.use = "topic"});
  EXPECT_TRUE(internal::HelpView(empty).IsAdditionalHelpTopicCommand());
  EXPECT_FALSE(internal::HelpView(empty).IsAvailableCommand());
}

// Find only resolves words and runs nothing. Command words, aliases included, are dropped from the
// returned arguments. An unmatched word is an error at the root but below it merely ends the
// search at the deepest match.
TEST_F(Tree, FindNamesTheDeepestCommand) {
  auto found = root.Find({"grp", "status", "extra"});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->command, status);
  EXPECT_EQ(found->args, std::vector<std::string>{"extra"});
  auto partial = root.Find({"group", "nothing"});
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->command, group);
  EXPECT_FALSE(root.Find({"nothing"}).has_value());
}

TEST_F(Tree, InheritedFlagsAreShadowedByLocalOnes) {
  // The same name on update hides the root's flag for update alone; its sibling status still
  // inherits it. The address check shows that the combined list refers to the very flag that was
  // added, not a copy.
  Flag& own = update->Flags().Add<Int32>("verbose", 1, "own verbose");
  EXPECT_EQ(update->LocalFlags().Lookup("verbose"), &own);
  EXPECT_FALSE(update->InheritedFlags().Has("verbose"));
  EXPECT_TRUE(status->InheritedFlags().Has("verbose"));
  // The root has no ancestors, so its own persistent flag counts as local.
  EXPECT_EQ(root.InheritedFlags().Size(), 0u);
  EXPECT_TRUE(root.LocalFlags().Has("verbose"));
}

TEST(CommandOwnership, OutsideChildrenAndParentsMayDieInAnyOrder) {
  Command outside({.use = "static"});
  {
    Command parent({.use = "parent"});
    // Passing a reference links the command without taking ownership, so the end of this scope
    // destroys the parent and leaves the child alive.
    parent.AddCommand(outside);
    EXPECT_EQ(outside.Parent(), &parent);
  }
  EXPECT_EQ(outside.Parent(), nullptr);  // the parent died first

  Command parent({.use = "parent"});
  {
    Command child({.use = "short-lived"});
    parent.AddCommand(child);
    EXPECT_EQ(parent.Commands().size(), 1u);
  }
  EXPECT_TRUE(parent.Commands().empty());  // the child died first

  // Re-attaching moves a command (and its ownership) to the new parent.
  Command other({.use = "other"});
  // The reference stays valid through the move below, because ownership changes hands while the
  // command object stays where it is.
  Command& owned = parent.AddCommand(std::make_unique<Command>(CommandOptions{.use = "owned"}));
  other.AddCommand(owned);
  EXPECT_TRUE(parent.Commands().empty());
  EXPECT_EQ(owned.Parent(), &other);
  // Attaching an ancestor is refused.
  owned.AddCommand(other);
  // other is already the parent of owned, so accepting it as a child would close a loop in the
  // parent chain.
  EXPECT_TRUE(owned.Commands().empty());
}

// The clone shares the flag sets themselves, shown by equal addresses, so a flag added through one
// is seen by the other. Names and descriptions are copied, and changing them on the clone leaves
// the original alone.
TEST(CommandCopies, CloneSharesFlagsButNotTheTree) {
  Command root({.use = "root", .aliases = {"r"}, .short_description = "s"});
  Command& child = root.AddCommand(std::make_unique<Command>(CommandOptions{.use = "child"}));
  child.Flags().Add<Bool>("x", false, "x");
  auto copy = child.Clone();
  EXPECT_EQ(copy->Parent(), nullptr);
  EXPECT_TRUE(copy->Commands().empty());
  EXPECT_EQ(&copy->Flags(), &child.Flags());
  copy->SetUse("renamed");
  copy->SetShort("changed");
  EXPECT_EQ(child.Use(), "child");
  EXPECT_EQ(child.Short(), "");
}

}  // namespace
}  // namespace dral::cli
