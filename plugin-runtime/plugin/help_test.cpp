/*
 * Compares whole help pages, or telling pieces of them, with the expected text. The fixture builds
 * a plugin with a "run" command, runs it in the test harness with the given arguments and returns
 * what was written. Tests shape the page beforehand through the descriptor and the three
 * invocation variables, which the fixture clears at the start. The last tests build bare commands
 * without a plugin and call the help functions on them more directly.
 */
#include "plugin-runtime/plugin/internal/help.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <utility>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/component/styling.h"
#include "plugin-runtime/plugin/plugin.h"
#include "plugin-runtime/plugin/testing/harness.h"

namespace dral::plugin::internal {
namespace {

// A handler that does nothing. Having one is what makes a command runnable, and so gives it a
// usage line of its own.
errors::Status Ok(cli::Command&, const std::vector<std::string>&) { return {}; }

// A section title as the help shows it (bold only when styling is on).
std::string T(std::string_view title) { return component::Bold(title); }

// The same line is expected under "Global Flags:" for subcommands, which inherit the flag, and
// under "Flags:" for the root.
const char* const kVerbose = "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n";

// A plugin "tool" with one runnable command that has children of every kind:
//   run ARGS (alias r, an example, a flag with a value name)
//     fast                  runnable
//     a-very-long-name-19   hidden, counts for the name width
//     topic                 a help topic
class Help : public ::testing::Test {
 protected:
  // Clears the variables first, so that values in the environment of the test run cannot turn on a
  // mapping.
  void SetUp() override {
    for (const char* name : {"DRAL_CLI_INVOKED_GROUP", "DRAL_CLI_INVOKED_COMMAND", "DRAL_CLI_COMMAND_MAPPED_FROM"}) {
      env_.Set(name, std::nullopt);
    }
    descriptor = PluginDescriptor{.Name = "tool", .Description = "Tool things", .Version = "v1.0.0", .Group = "Run"};
  }

  static void AddRun(Plugin& made) {
    cli::Command& command =
        made.Cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "run ARGS",
                                                                                .aliases = {"r"},
                                                                                .short_description = "Run it",
                                                                                .example = "tool run x\nmore",
                                                                                .handler = Ok}));
    // The backquoted word names the flag's value: the page shows "--level N" and "the N level",
    // without the quotes.
    command.Flags().Add<cli::Int>("level", 'l', 3, "the `N` level");
    command.AddCommand(std::make_unique<cli::Command>(
        cli::CommandOptions{.use = "fast", .short_description = "Fast mode", .handler = Ok}));
    // The name is 19 characters long. It is not listed, yet it widens the columns of its siblings.
    command.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
        .use = "a-very-long-name-19", .short_description = "Hidden", .hidden = true, .handler = Ok}));
    // Without a handler or children it is listed as a help topic, not as an available command.
    command.AddCommand(
        std::make_unique<cli::Command>(cli::CommandOptions{.use = "topic", .short_description = "A topic"}));
  }

  // Builds the plugin and runs it with `args` in the test harness, with the
  // invocation variables the test set; returns what it wrote.
  std::string RunHelp(const std::vector<std::string>& args) {
    // The values are collected before the harness is made and then handed to it, unset ones as
    // nullopt, so the run sees what the test chose.
    static constexpr const char* kInvocation[] = {"DRAL_CLI_INVOKED_GROUP", "DRAL_CLI_INVOKED_COMMAND",
                                                  "DRAL_CLI_COMMAND_MAPPED_FROM"};
    std::vector<std::pair<std::string, std::optional<std::string>>> invocation;
    for (const char* name : kInvocation) {
      const char* value = getenv(name);
      // Copies the text, since the pointer from getenv may not survive later changes to the
      // environment.
      invocation.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    testing::Harness harness(descriptor, AddRun);
    for (const auto& [name, value] : invocation) harness.SetEnv(name, value);
    testing::Outcome run = harness.Run(args);
    // Joins both streams, so an unexpected error message makes an exact comparison fail too.
    return run.out + run.err;
  }

  // Tests change it before calling RunHelp, because the plugin is built from it there.
  PluginDescriptor descriptor;
  base::testing::ScopedEnv env_;  // the invocation's variables, put back after each test
};

// Both columns take their width from the hidden child. "fast" is padded to 19 characters plus one
// space; "tool run topic" is padded to 28, the length of "tool run a-very-long-name-19", plus one
// space. The second line of the example stays without indentation.
TEST_F(Help, RunnableCommandWithEveryKindOfChild) {
  EXPECT_EQ(RunHelp({"run", "--help"}),
            "Run it\n\n" + T("Usage:") +
                "\n"
                "  dral tool run ARGS [flags]\n\n"
                "  dral tool run [command]\n\n" +
                T("Aliases:") + "\n  run, r\n\n" + T("Examples:") + "\n  tool run x\nmore\n\n" +
                T("Available Commands:") +
                "\n"
                "  fast                Fast mode\n\n" +
                T("Flags:") +
                "\n"
                "  -h, --help      help for run\n"
                "  -l, --level N   the N level (default 3)\n\n" +
                T("Global Flags:") + "\n" + kVerbose + "\n" + T("Additional help topics:") +
                "\n"
                "  tool run topic               A topic\n\n"
                "Use \"dral tool run [command] --help\" for more information about a command.\n");
}

// With no children, both the "[command]" usage line and the closing hint are missing; with no
// aliases or example, those sections are too.
TEST_F(Help, LeafCommandHasNoFooter) {
  EXPECT_EQ(RunHelp({"help", "run", "fast"}), "Fast mode\n\n" + T("Usage:") +
                                                  "\n"
                                                  "  dral tool run fast [flags]\n\n" +
                                                  T("Flags:") +
                                                  "\n"
                                                  "  -h, --help   help for fast\n\n" +
                                                  T("Global Flags:") + "\n" + kVerbose);
}

// The root has no handler, so its usage shows the "[command]" line alone.
TEST_F(Help, RootListsNoStandardCommandAndVerboseUnderFlags) {
  EXPECT_EQ(RunHelp({}), "Tool things\n\n" + T("Usage:") +
                             "\n"
                             "  dral tool [command]\n\n" +
                             T("Available Commands:") +
                             "\n"
                             "  run           Run it\n\n" +
                             T("Flags:") +
                             "\n"
                             "  -h, --help            help for tool\n" +
                             kVerbose +
                             "\n"
                             "Use \"dral tool [command] --help\" for more information about a command.\n");
}

// The group stays unset, so the invocation is just "N". For the child, the name below the source
// follows it, and the mapped form adds no "[flags]".
TEST_F(Help, MappedInvocationShowsTheInvokedName) {
  env_.Set("DRAL_CLI_INVOKED_COMMAND", "N");
  env_.Set("DRAL_CLI_COMMAND_MAPPED_FROM", "run");
  EXPECT_EQ(RunHelp({"run", "fast", "-h"}), "Fast mode\n\n" + T("Usage:") + "\n  dral N fast\n\n" + T("Flags:") +
                                                "\n"
                                                "  -h, --help   help for fast\n\n" +
                                                T("Global Flags:") + "\n" + kVerbose);
  // On the source itself N stands in for "run" in three places: before the ARGS of the use text,
  // at the head of the aliases and in the closing hint.
  const std::string page = RunHelp({"run", "-h"});
  EXPECT_NE(page.find(T("Usage:") + "\n  dral N ARGS\n\n  dral N [command]\n\n"), std::string::npos) << page;
  EXPECT_NE(page.find(T("Aliases:") + "\n  N, r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\nUse \"dral N [command] --help\" for more"), std::string::npos) << page;
}

// No command path matches "nothing", so the usage line shows the group and command as invoked,
// without "fast".
TEST_F(Help, MappedPathThatDoesNotHoldTheCommandFallsBackToTheInvocation) {
  env_.Set("DRAL_CLI_INVOKED_GROUP", "ops");
  env_.Set("DRAL_CLI_INVOKED_COMMAND", "N");
  env_.Set("DRAL_CLI_COMMAND_MAPPED_FROM", "nothing");
  const std::string page = RunHelp({"run", "fast", "-h"});
  EXPECT_NE(page.find(T("Usage:") + "\n  dral ops N\n\n"), std::string::npos) << page;
}

// A group and a command name alone change nothing; it takes a source path to replace the
// framework's path.
TEST_F(Help, UnmappedInvocationKeepsTheFrameworkPaths) {
  env_.Set("DRAL_CLI_INVOKED_GROUP", "ops");
  env_.Set("DRAL_CLI_INVOKED_COMMAND", "N");
  const std::string page = RunHelp({"run", "fast", "-h"});
  EXPECT_NE(page.find(T("Usage:") + "\n  dral tool run fast [flags]\n\n"), std::string::npos) << page;
}

// Mapping the root gives it the destination as display name, which the alias list and the help
// flag's text use as well. That path begins with "dral ", so the closing hint does not put the
// host tool's name before it again.
TEST_F(Help, MappedRootShowsItsDisplayNameAndSaysDralOnce) {
  descriptor.Aliases = {"t"};
  descriptor.CommandMap = {{.SourceCommandPath = "", .DestinationCommandPath = "dral tool"}};
  EXPECT_EQ(RunHelp({"--help"}), "Tool things\n\n" + T("Usage:") +
                                     "\n"
                                     "  dral dral tool [command]\n\n" +
                                     T("Aliases:") + "\n  dral tool, t\n\n" + T("Available Commands:") +
                                     "\n"
                                     "  run           Run it\n\n" +
                                     T("Flags:") +
                                     "\n"
                                     "  -h, --help            help for dral tool\n" +
                                     kVerbose +
                                     "\n"
                                     "Use \"dral tool [command] --help\" for more information about a command.\n");
}

// Two entries map the root and the later one wins, leaving an empty path. The empty word is
// dropped when the line is joined, so one space stands between "dral" and "[command]".
TEST_F(Help, RootMappedLastToAnEmptyPathShowsNoName) {
  descriptor.CommandMap = {{.SourceCommandPath = "", .DestinationCommandPath = "ops tool"},
                           {.SourceCommandPath = "", .DestinationCommandPath = ""}};
  EXPECT_EQ(RunHelp({"--help"}), "Tool things\n\n" + T("Usage:") +
                                     "\n"
                                     "  dral [command]\n\n" +
                                     T("Available Commands:") +
                                     "\n"
                                     "  run           Run it\n\n" +
                                     T("Flags:") +
                                     "\n"
                                     "  -h, --help            help for \n" +
                                     kVerbose +
                                     "\n"
                                     "Use \"dral [command] --help\" for more information about a command.\n");
}

// The long text is preferred whenever it is not empty, even if it is just white space: " \n\t"
// hides "Short", trims to nothing and still leaves the two line breaks. With both texts empty the
// page begins directly with the usage.
TEST_F(Help, DescriptionIsTrimmedThenOneEmptyLineNothingWhenEmpty) {
  struct {
    std::string long_text, short_text, want;
  } cases[] = {
      {"", "", ""},
      {"", "Short \t\n", "Short\n\n"},
      {"Long\n\n", "Short", "Long\n\n"},
      {"Long\xE3\x80\x80", "Short", "Long\n\n"},  // an ideographic space trails too
      {" \n\t", "Short", "\n\n"},                 // only white space: nothing left, the empty line stays
      {"", "\xC2\xA0", "\n\n"},
  };
  auto made = NewPlugin(descriptor);
  ASSERT_TRUE(made.has_value());
  cli::Command& command =
      made->Cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "run", .handler = Ok}));
  // Both texts are set on each pass, so nothing carries over from the case before. The usage
  // string is taken from the command itself, which leaves the description as the part under test.
  for (const auto& c : cases) {
    command.SetLong(c.long_text);
    command.SetShort(c.short_text);
    EXPECT_EQ(HelpPage(command), c.want + command.UsageString()) << c.long_text << "|" << c.short_text;
  }
}

// The usage function is set on the root and reaches "group" from there. A hidden child is not an
// available one, so the page ends after the single usage line; no flags are declared, so "[flags]"
// is missing too.
TEST(PrintHelp, CommandWhoseChildrenAreAllHiddenHasNoCommandListAndNoFooter) {
  cli::Command root(cli::CommandOptions{.use = "tool"});
  root.SetUsageFunc(printHelp);
  cli::Command& group =
      root.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "group", .handler = Ok}));
  group.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "inner", .hidden = true, .handler = Ok}));
  EXPECT_EQ(group.UsageString(), T("Usage:") + "\n  dral tool group\n");
}

// Passes the context in directly, so the environment plays no part in these results.
TEST(UseLineEx, RestOfTheUseTextFollowsTheInvokedName) {
  cli::Command root(cli::CommandOptions{.use = "tool"});
  cli::Command& get =
      root.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "get NAME", .handler = Ok}));
  cli::Command& one =
      get.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "one ID", .handler = Ok}));
  // The last value is the source path: "get" was invoked as "grp fetch".
  InvocationContext context{"grp", "fetch", "get"};
  EXPECT_EQ(useLineEx(get, context), "grp fetch NAME");
  EXPECT_EQ(useLineEx(one, context), "grp fetch one ID");
  // The path stops at the invoked name and leaves out "one", unlike the use line above.
  EXPECT_EQ(commandPathEx(one, context), "grp fetch");
  // Emptying the source path turns the mapping off although the group and command remain, so the
  // full framework path returns.
  context.sourceCommandPath = "";
  EXPECT_EQ(useLineEx(one, context), "tool get one ID");
  EXPECT_EQ(commandPathEx(one, std::nullopt), "tool get one");
}

}  // namespace
}  // namespace dral::plugin::internal
