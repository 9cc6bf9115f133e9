/*
 * Runs the completion scripts of a small command tree against expected results. The fixture builds
 * the tree and captures what the root prints; its script helper executes the completion command,
 * so generation goes through normal command dispatch. The bash script is sourced in a real shell
 * with hand-set completion variables and its reply compared line by line, while the zsh and fish
 * scripts are only searched for telling fragments.
 */
#include "plugin-runtime/cli/completion.h"

#include <gtest/gtest.h>

#include "plugin-runtime/base/testing/process.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/cli/command.h"

namespace dral::cli {
namespace {

// app (--verbose int32 persistent)
// ├── cli-usage-analytics (alias cua)
// │   ├── collect  -q, -t int64
// │   └── status
// ├── secret (hidden)
// └── describe (hidden)
class Completion : public testing::Test {
 protected:
  Completion() {
    root.PersistentFlags().Add<Int32>("verbose", 0, "level");
    auto noop = [](Command&, const std::vector<std::string>&) -> errors::Status { return {}; };
    Command& group = root.AddCommand(std::make_unique<Command>(
        CommandOptions{.use = "cli-usage-analytics", .aliases = {"cua"}, .short_description = "Group's text"}));
    Command& collect = group.AddCommand(
        std::make_unique<Command>(CommandOptions{.use = "collect", .short_description = "Collects", .handler = noop}));
    collect.Flags().Add<Bool>("quiet", 'q', false, "quiet");
    collect.Flags().Add<Int64>("timeout", 't', 2, "timeout");
    // Being a Bool also keeps this flag out of the lists of flags that take a value, which do
    // include hidden flags.
    collect.Flags().Add<Bool>("internal", false, "hidden flag").hidden = true;
    group.AddCommand(std::make_unique<Command>(CommandOptions{.use = "status", .handler = noop}));
    root.AddCommand(std::make_unique<Command>(CommandOptions{.use = "secret", .hidden = true, .handler = noop}));
    // The children's names hold a quote, a command substitution and a backslash, so they break the
    // script or come back altered if either quoting layer fails.
    Command& odd = root.AddCommand(std::make_unique<Command>(CommandOptions{.use = "odd"}));
    odd.AddCommand(std::make_unique<Command>(CommandOptions{.use = "it's", .handler = noop}));
    odd.AddCommand(std::make_unique<Command>(CommandOptions{.use = "$(id)", .handler = noop}));
    odd.AddCommand(std::make_unique<Command>(CommandOptions{.use = "a\\b", .handler = noop}));
    root.SetOut([this](std::string_view t) { out += t; });
  }

  // The script the hidden completion command prints.
  std::string Script(const std::string& shell) {
    // The output callback appends, so a second call in one test would otherwise return both
    // scripts.
    out.clear();
    // Execute also adds the default help command, hence "help" among the expected root words. A
    // repeated call finds both default commands and adds neither again.
    EXPECT_TRUE(root.Execute({"completion", shell}).has_value());
    return out;
  }

  Command root{{.use = "app"}};
  std::string out;
};

struct BashCase {
  std::string label;
  // Pasted unquoted into a bash array, so an empty last word must be written as ''.
  std::string words;     // the typed words, the last one being completed
  std::string expected;  // COMPREPLY, one per line
};

void PrintTo(const BashCase& c, std::ostream* os) { *os << c.label; }

class BashCompletion : public Completion, public testing::WithParamInterface<BashCase> {};

TEST_P(BashCompletion, CompletesInRealBash) {
  base::testing::ScratchDir dir;
  std::string script = dir.path() + "/app.bash";
  base::testing::WriteFile(script, Script("bash"));
  const BashCase& c = GetParam();
  // Exit code 3 marks a script that failed to load. For "app cua ''" the array has three words, so
  // COMP_CWORD is 2, the empty word.
  std::string program = "source '" + script +
                        "' || exit 3\n"
                        "COMP_WORDS=(" +
                        c.words +
                        ")\n"
                        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                        "__app_complete\n"
                        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  base::testing::Run run = base::testing::RunProgram("/bin/bash", {"-c", program}, {});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The exit code is that of the final printf, so errors inside the function show up only here.
  EXPECT_EQ(run.err, "");
  std::string reply = run.out == "\n" ? "" : run.out;  // printf prints one empty line for none
  EXPECT_EQ(reply, c.expected);
}

// In "app --verbose 3 cua ''" the pair "c0 --verbose" sets skip, 3 is passed over, and cua moves
// the node to c1, whose children are offered. The loop stops before the current word, so a
// trailing "--" is a flag prefix, while an earlier one ends completion.
INSTANTIATE_TEST_SUITE_P(
    Words, BashCompletion,
    testing::Values(BashCase{"RootChildrenWithoutHidden", "app ''", "cli-usage-analytics\ncua\nhelp\nodd\n"},
                    BashCase{"Prefix", "app c", "cli-usage-analytics\ncua\n"},
                    BashCase{"AliasDescends", "app cua s", "status\n"},
                    BashCase{"PersistentFlagValueSkipped", "app --verbose 3 cua ''", "collect\nstatus\n"},
                    BashCase{"FlagsOfCommandWithInheritedAndHelp", "app cua collect --",
                             "--help\n--quiet\n--timeout\n--verbose\n"},
                    BashCase{"ShortFlags", "app cua collect -", "--help\n--quiet\n--timeout\n--verbose\n-h\n-q\n-t\n"},
                    BashCase{"ValueOfShortFlagIsNoCommand", "app cua collect -t status ''", ""},
                    BashCase{"AfterDashDashNothing", "app -- ''", ""},
                    BashCase{"OddNamesAreOfferedAsWritten", "app odd ''", "$(id)\na\\b\nit's\n"},
                    BashCase{"UnknownWordStays", "app nothing ''", "cli-usage-analytics\ncua\nhelp\nodd\n"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(Completion, ZshAndFishScriptsNameTheTree) {
  // No zsh or fish on the build machines: check the pieces that carry the
  // tree instead of running them.
  std::string zsh = Script("zsh");
  // zsh's compinit reads the #compdef tag from the first line only.
  EXPECT_TRUE(zsh.starts_with("#compdef app\n"));
  // Ids follow sorted pre-order: the root is c0, cli-usage-analytics c1 and collect c2.
  EXPECT_NE(zsh.find("'c1 collect') node=c2 ;;"), std::string::npos) << zsh;
  EXPECT_NE(zsh.find("bashcompinit"), std::string::npos);
  std::string fish = Script("fish");
  EXPECT_NE(fish.find("complete -c 'app' -n 'test (__app_node) = c0' -a 'cua' -d 'Group\\'s text'\n"),
            std::string::npos)
      << fish;
  EXPECT_NE(fish.find("-l 'timeout' -s 't' -r -d 'timeout'"), std::string::npos);
  EXPECT_NE(fish.find("case 'c0 secret'"), std::string::npos);  // typed, it is followed
  EXPECT_EQ(fish.find("-a 'secret'"), std::string::npos);       // but never offered
  EXPECT_EQ(fish.find("internal"), std::string::npos);
}

}  // namespace
}  // namespace dral::cli
