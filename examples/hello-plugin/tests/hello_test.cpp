// The hello plugin's commands, run in this process by the runtime's test
// harness: each run gets a fresh plugin made as main makes it (the same
// descriptor form and hello_plugin::SetUp), a scratch HOME and an
// environment without the host tool's variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hello.h"
#include "plugin-runtime/plugin/testing/harness.h"

namespace {

// Version is a fixed text here, where main takes it from the build information, and BuildSHA is
// left at its default. At namespace scope the descriptor outlives the harness of each test, which
// is built from it.
dral::plugin::PluginDescriptor descriptor{
    .Name = "hello",
    .Description = "Greets from a plugin built on the installed plugin runtime",
    .Version = "v1.0.0",
    .Group = "Run",
};

// The usage text of a command without flags of its own.
std::string Usage(const std::string& use, const std::string& example) {
  // The first word of the use line: "greet NAME..." gives "greet". Without a space, find returns
  // npos and substr takes the whole text.
  const std::string name = use.substr(0, use.find(' '));
  return "Usage:\n"
         "  dral hello " +
         use +
         " [flags]\n"
         "\n"
         "Examples:\n"
         "  " +
         example +
         "\n"
         "\n"
         "Flags:\n"
         "  -h, --help   help for " +
         name +
         "\n"
         "\n"
         "Global Flags:\n"
         "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
         "\n";
}
const std::string kGreetUsage = Usage("greet NAME...", "dral hello greet Ada Alan");

// GoogleTest builds a new fixture object for each test, so no test sees another's harness. Runs
// within one test share the harness and its HOME, which lets a later run find what an earlier one
// stored.
class Hello : public ::testing::Test {
 protected:
  // Writes the shared client configuration in the scratch HOME.
  void WriteConfig(const std::string& text) {
    // The stream does not create missing directories, so they are made first. The temporary stream
    // is closed at the end of its statement, which puts the text in the file before a run reads
    // it.
    const std::filesystem::path dir = std::filesystem::path(harness.home()) / ".config" / "dral";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.yaml") << text;
  }

  dral::plugin::testing::Harness harness{descriptor, hello_plugin::SetUp};
};

// One command line and all it must print. GoogleTest takes the label as part of the test's name,
// so labels must be unique and hold only letters, digits and underscores.
struct Case {
  const char* label;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

class Commands : public Hello, public ::testing::WithParamInterface<Case> {};

TEST_P(Commands, PrintWhatTheUserSees) {
  const Case& c = GetParam();
  // "Hi" differs from the built-in "Hello", so the Greeting case passes only if the stored value
  // is read.
  WriteConfig("plugins:\n  hello:\n    greeting: Hi\n");
  dral::plugin::testing::Outcome run = harness.Run(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

// Output is compared whole, padding included: in ShowTable the columns are 8 ("greeting") and 5
// ("VALUE") wide, with two spaces before, between and after, so "Hi" is followed by 3 + 2 spaces.
// ShowXml spells out its usage text because `show` has a flag of its own, which Usage() does not
// list.
INSTANTIATE_TEST_SUITE_P(
    Hello, Commands,
    ::testing::Values(
        Case{"GreetOne", {"greet", "Ada"}, 0, "Hello, Ada!\n", ""},
        Case{"GreetThree", {"greet", "Ada", "Alan", "Grace"}, 0, "Hello, Ada!\nHello, Alan!\nHello, Grace!\n", ""},
        Case{"GreetNobody", {"greet"}, 1, "", "Error: accepts between 1 and 3 arg(s), received 0\n" + kGreetUsage},
        Case{"GreetFour",
             {"greet", "a", "b", "c", "d"},
             1,
             "",
             "Error: accepts between 1 and 3 arg(s), received 4\n" + kGreetUsage},
        Case{"ShowTable", {"config", "show"}, 0, "  KEY       VALUE  \n  greeting  Hi     \n", ""},
        Case{"ShowJson",
             {"config", "show", "-o", "json"},
             0,
             "[\n  {\n    \"key\": \"greeting\",\n    \"value\": \"Hi\"\n  }\n]",
             ""},
        Case{"ShowXml",
             {"config", "show", "-o", "xml"},
             1,
             "",
             "Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml\n"
             "Usage:\n  dral hello config show [flags]\n\n"
             "Examples:\n  dral hello config show --output json\n\n"
             "Flags:\n"
             "  -h, --help            help for show\n"
             "  -o, --output string   output format: table, json or yaml (default \"table\")\n\n"
             "Global Flags:\n"
             "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n\n"},
        Case{"ShowVerbose",
             {"config", "show", "--verbose", "6"},
             0,
             "  KEY       VALUE  \n  greeting  Hi     \n",
             "[i] reading the settings of hello from the client configuration\n"},
        Case{"Greeting", {"config", "greeting"}, 0, "Hi\n", ""},
        Case{"VisitNobody",
             {"visit"},
             1,
             "",
             "Error: accepts 1 arg(s), received 0\n" + Usage("visit NAME", "dral hello visit Ada")},
        // The plugin's own words pass its lint.
        Case{"Lint", {"lint"}, 0, "", ""}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// A failure of the command's own work is no usage error: the message alone.
TEST_F(Hello, AConfigurationItCannotReadFailsWithoutUsage) {
  // A list is valid YAML but no text, so reading the setting fails inside the handler, after the
  // command line was accepted.
  WriteConfig("plugins:\n  hello:\n    greeting: [a, b]\n");
  dral::plugin::testing::Outcome run = harness.Run({"config", "show"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: failed to read the settings\n");
  // The cause, at level 4.
  run = harness.Run({"config", "show", "--verbose", "4"});
  EXPECT_EQ(run.err,
            "[x] failed to read the client configuration: plugins.hello.greeting is not a text key=\"greeting\"\n"
            "Error: failed to read the settings\n");
}

// Each visit gets the next number and is kept in the plugin's data directory.
TEST_F(Hello, VisitsAreNumberedAndKept) {
  // The number is the count of line breaks in the book plus one: 0 + 1 for the missing book, then
  // 1 + 1 after "1 Ada".
  EXPECT_EQ(harness.Run({"visit", "Ada"}).out, "Ada is visitor 1\n");
  EXPECT_EQ(harness.Run({"visit", "Alan Turing"}).out, "Alan Turing is visitor 2\n");
  std::ifstream book(harness.home() + "/.local/share/dral/plugins/hello/visits");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(book)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1 Ada\n2 Alan Turing\n");
  // This is one argument, so the count check passes and the handler itself refuses it, before it
  // touches the book.
  dral::plugin::testing::Outcome refused = harness.Run({"visit", "two\nlines"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: a visitor's name is one line of text\n");
}

}  // namespace
