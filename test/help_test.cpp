// End-to-end tests of the help pages and usage errors of the real command
// tree: the built executable, a scratch HOME, output compared whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test/support/e2e.h"

namespace {

// The root page lists the group with this short text. The group's own page opens with a longer one
// that spells "participation" in lower case, so kGroupHelp cannot be built from this constant.
constexpr const char* kGroupShort =
    "Manage DRAL CLI Telemetry and Ostrel's Customer Experience Improvement Program (CEIP) Participation";
// The same line stands under "Flags:" on the root page and under "Global Flags:" on the pages
// below it, so a change to the flag's text is made once for all of them.
constexpr const char* kVerbose =
    "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n";

// Starts at "Usage:" without the description, because it is needed in two places: after the
// description on the help page, and after the error line for an unknown flag. The first literal is
// wrapped in std::string since two plain literals cannot be joined with +.
const std::string kRootUsage = std::string(
                                   "Usage:\n"
                                   "  dral telemetry [command]\n"
                                   "\n"
                                   "Available Commands:\n"
                                   "  cli-usage-analytics ") +
                               kGroupShort +
                               "\n"
                               "\n"
                               "Flags:\n"
                               "  -h, --help            help for telemetry\n" +
                               kVerbose +
                               "\n"
                               "Use \"dral telemetry [command] --help\" for more information about a command.\n";

// Unlike kRootUsage this is the whole page, description included, so tests compare it with the
// output directly.
const std::string kGroupHelp =
    std::string(
        "Manage DRAL CLI Telemetry and Ostrel's Customer Experience Improvement Program (CEIP) participation that "
        "enables Ostrel to improve its products and services\n"
        "\n"
        "Usage:\n"
        "  dral telemetry cli-usage-analytics [command]\n"
        "\n"
        "Aliases:\n"
        "  cli-usage-analytics, cua\n"
        "\n"
        "Available Commands:\n"
        "  collect     Collects telemetry data and uploads to the central telemetry\n"
        "  status      Prints status of local telemetry configuration\n"
        "  update      Opt-in or Opt-out of Ostrel's Customer Experience Improvement Program (CEIP)\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for cli-usage-analytics\n"
        "\n"
        "Global Flags:\n") +
    kVerbose +
    "\n"
    "Use \"dral telemetry cli-usage-analytics [command] --help\" for more information about a command.\n";

// GoogleTest makes a new fixture object for each test, so no test sees files that another left in
// its HOME; runs within one test share it.
class Help : public ::testing::Test {
 protected:
  e2e::Run RunTelemetry(const std::vector<std::string>& args, e2e::Env env = {}) {
    // Set after the caller's variables, so a HOME passed in `env` is replaced and the run stays in
    // the scratch directory.
    env["HOME"] = home.path();
    return e2e::RunProgram(TELEMETRY_BIN, args, env);
  }
  e2e::ScratchDir home;
};

TEST_F(Help, RootHelpIsTheHostToolsLayout) {
  // The empty list is the bare call without arguments, which counts as a request for help: exit
  // status 0 and the page on standard output.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {}, {"help"}}) {
    e2e::Run r = RunTelemetry(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Telemetry for DRAL Workload CLI\n\n" + kRootUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Help, GroupHelpByNameAliasOrBareInvocation) {
  // The last entry shows that a global flag alone does not make the call less bare: "cua --verbose
  // 2" still prints the group's page.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"cli-usage-analytics"}, {"cua"}, {"cua", "--help"}, {"help", "cua"}, {"cua", "--verbose", "2"}}) {
    e2e::Run r = RunTelemetry(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kGroupHelp) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

// The example text begins with a line break. The two-space indent therefore lands on an empty
// first line, and the lines after it start at the left margin, which the expected text keeps
// exactly.
TEST_F(Help, UpdateHelpShowsItsExampleAsWritten) {
  e2e::Run r = RunTelemetry({"cua", "update", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string("Opt-in or Opt-out of Ostrel's Customer Experience Improvement Program (CEIP)\n"
                               "\n"
                               "Usage:\n"
                               "  dral telemetry cli-usage-analytics update [flags]\n"
                               "\n"
                               "Examples:\n"
                               "  \n"
                               "# opt into Customer Experience Improvement Program (CEIP)\n"
                               "dral telemetry cli-usage-analytics update --opt-in\n"
                               "# opt out of Customer Experience Improvement Program (CEIP)\n"
                               "dral telemetry cli-usage-analytics update --opt-out\n"
                               "\n"
                               "Flags:\n"
                               "  -h, --help      help for update\n"
                               "      --opt-in    opt into collection of local CLI telemetry\n"
                               "      --opt-out   opt out of collection of local CLI telemetry\n"
                               "\n"
                               "Global Flags:\n") +
                       kVerbose);
}

TEST_F(Help, CollectAndStatusHelp) {
  e2e::Run collect = RunTelemetry({"cli-usage-analytics", "collect", "-h"});
  EXPECT_EQ(collect.exit_code, 0);
  // The longest entry, "-t, --timeout int", sets the column where the descriptions start. A longer
  // flag would shift every line of this block, though not the separate block of global flags.
  EXPECT_EQ(collect.out, std::string("Collects telemetry data and uploads to the central telemetry\n"
                                     "\n"
                                     "Usage:\n"
                                     "  dral telemetry cli-usage-analytics collect [flags]\n"
                                     "\n"
                                     "Examples:\n"
                                     "  dral telemetry cli-usage-analytics collect -q\n"
                                     "\n"
                                     "Flags:\n"
                                     "  -h, --help          help for collect\n"
                                     "  -q, --quiet         disables logging for this command\n"
                                     "  -t, --timeout int   timeout in seconds for collect command (default 2)\n"
                                     "\n"
                                     "Global Flags:\n") +
                             kVerbose);
  // Goes by way of "help" and the alias, where the run above used the full name and -h. The usage
  // line still shows the full name, not the alias that was typed.
  e2e::Run status = RunTelemetry({"help", "cua", "status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.out, std::string("Prints status of local telemetry configuration\n"
                                    "\n"
                                    "Usage:\n"
                                    "  dral telemetry cli-usage-analytics status [flags]\n"
                                    "\n"
                                    "Examples:\n"
                                    "  dral telemetry cli-usage-analytics status\n"
                                    "\n"
                                    "Flags:\n"
                                    "  -h, --help   help for status\n"
                                    "\n"
                                    "Global Flags:\n") +
                            kVerbose);
}

TEST_F(Help, MappedInvocationShowsTheNameTheUserTyped) {
  // The pair says that the user typed "ceip" and that it stands for cli-usage-analytics. The
  // arguments below still use the program's own names; only the printed names change.
  const e2e::Env mapped{{"DRAL_CLI_INVOKED_COMMAND", "ceip"}, {"DRAL_CLI_COMMAND_MAPPED_FROM", "cli-usage-analytics"}};
  e2e::Run collect = RunTelemetry({"cua", "collect", "--help"}, mapped);
  EXPECT_EQ(collect.exit_code, 0);
  // "telemetry cli-usage-analytics" gives way to "ceip". The blank line and heading in the
  // searched text pin the end of the usage line, so a "[flags]" after "collect" would fail here.
  EXPECT_NE(collect.out.find("\nUsage:\n  dral ceip collect\n\nExamples:\n"), std::string::npos) << collect.out;

  e2e::Run group = RunTelemetry({"cua", "--help"}, mapped);
  EXPECT_EQ(group.exit_code, 0);
  // The typed name also takes the place of the full name in the alias list, and the real alias
  // stays beside it.
  EXPECT_NE(group.out.find("\nUsage:\n  dral ceip [command]\n\nAliases:\n  ceip, cua\n\n"), std::string::npos)
      << group.out;
  // The closing hint is built from a command path too, so it is checked apart from the usage line.
  EXPECT_TRUE(group.out.ends_with("\nUse \"dral ceip [command] --help\" for more information about a command.\n"))
      << group.out;

  e2e::Env grouped = mapped;
  // A group is placed between "dral" and the typed name: "dral ceip status" becomes "dral
  // operations ceip status". The change is made on a copy, so `mapped` keeps describing a call
  // without a group.
  grouped["DRAL_CLI_INVOKED_GROUP"] = "operations";
  e2e::Run in_group = RunTelemetry({"cua", "status", "--help"}, grouped);
  EXPECT_NE(in_group.out.find("\nUsage:\n  dral operations ceip status\n"), std::string::npos) << in_group.out;
}

// A group that is set but empty counts as none, and a mapped-from name without an invoked command
// changes nothing: the page must equal the unmapped one to the last character.
TEST_F(Help, InvocationVariablesWithoutGroupAndCommandAreIgnored) {
  e2e::Run r =
      RunTelemetry({"cua", "--help"}, {{"DRAL_CLI_INVOKED_GROUP", ""}, {"DRAL_CLI_COMMAND_MAPPED_FROM", "cua"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kGroupHelp);
}

TEST_F(Help, UnknownCommandSuggestsSimilarNames) {
  // "cli" is the beginning of the group's name, which is enough for a suggestion; the word is
  // still an error and the group is not run in its place.
  e2e::Run close = RunTelemetry({"cli"});
  EXPECT_EQ(close.exit_code, 1);
  EXPECT_EQ(close.out, "");
  // An unknown command gets a pointer to --help and not the usage text, which an unknown flag does
  // get.
  EXPECT_EQ(close.err,
            "Error: unknown command \"cli\" for \"telemetry\"\n"
            "\n"
            "Did you mean this?\n"
            "\tcli-usage-analytics\n"
            "\n"
            "Run 'telemetry --help' for usage.\n");

  e2e::Run far = RunTelemetry({"frobnicate"});
  EXPECT_EQ(far.exit_code, 1);
  // With no similar name the whole suggestion block goes, its blank lines included.
  EXPECT_EQ(far.err, "Error: unknown command \"frobnicate\" for \"telemetry\"\nRun 'telemetry --help' for usage.\n");
}

// Characters that a terminal would hide or use to reorder the line are
// escaped in the quoted command word.
TEST_F(Help, UnknownCommandEscapesCharactersThatDoNotPrint) {
  struct Case {
    std::string word, quoted;
  } cases[] = {
      {"\xD8\x9C"
       "frobnicate",
       "\"\\u061cfrobnicate\""},  // Arabic letter mark
      {"frob\xE2\x80\xAE"
       "etacinbo",
       "\"frob\\u202eetacinbo\""},                      // right-to-left override
      {"frob\xCD\xB8", "\"frob\\u0378\""},              // unassigned
      {"frob\xF3\xA0\x80\x81", "\"frob\\U000e0001\""},  // language tag
      {"fr\xC3\xB6"
       "b\xCC\x88",
       "\"fr\xC3\xB6"
       "b\xCC\x88\""},  // letters and marks print
  };
  for (const Case& c : cases) {
    e2e::Run r = RunTelemetry({c.word});
    EXPECT_EQ(r.exit_code, 1);
    // The whole error text is compared, so these words must not bring up a suggestion either.
    EXPECT_EQ(r.err, "Error: unknown command " + c.quoted + " for \"telemetry\"\nRun 'telemetry --help' for usage.\n")
        << c.quoted;
  }
}

TEST_F(Help, UnknownFlagPrintsTheUsageOfTheCommand) {
  e2e::Run r = RunTelemetry({"--bogus"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The usage follows the error line at once, without the program's description. kRootUsage
  // already ends in a newline, so the one added here is an empty line at the end.
  EXPECT_EQ(r.err, "Error: unknown flag: --bogus\n" + kRootUsage + "\n");
}

}  // namespace
