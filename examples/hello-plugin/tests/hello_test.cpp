// The hello plugin's commands, run in this process by the runtime's test
// harness: each run gets a fresh plugin, a scratch HOME and an environment
// without the host tool's variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hello.h"
#include "plugin-runtime/plugin/testing/harness.h"

namespace {

dral::plugin::PluginDescriptor descriptor{
    .Name = "hello",
    .Description = "Greets from a plugin built on the installed plugin runtime",
    .Version = "v1.0.0",
    .Group = "Run",
};

const char* const kGreetUsage =
    "Usage:\n"
    "  dral hello greet NAME... [flags]\n"
    "\n"
    "Examples:\n"
    "  dral hello greet Ada Alan\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for greet\n"
    "\n"
    "Global Flags:\n"
    "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
    "\n";

class Hello : public ::testing::Test {
 protected:
  // Writes the shared client configuration in the scratch HOME.
  void WriteConfig(const std::string& text) {
    const std::filesystem::path dir = std::filesystem::path(harness.home()) / ".config" / "dral";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.yaml") << text;
  }

  dral::plugin::testing::Harness harness{[] { return hello_plugin::NewHello(descriptor); }};
};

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
  WriteConfig("cli:\n  ceipOptIn: \"true\"\n");
  dral::plugin::testing::Outcome run = harness.Run(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Hello, Commands,
    ::testing::Values(
        Case{"GreetOne", {"greet", "Ada"}, 0, "Hello, Ada!\n", ""},
        Case{"GreetThree", {"greet", "Ada", "Alan", "Grace"}, 0, "Hello, Ada!\nHello, Alan!\nHello, Grace!\n", ""},
        Case{"GreetNobody", {"greet"}, 1, "", std::string("Error: accepts between 1 and 3 arg(s), received 0\n") + kGreetUsage},
        Case{"GreetFour", {"greet", "a", "b", "c", "d"}, 1, "",
             std::string("Error: accepts between 1 and 3 arg(s), received 4\n") + kGreetUsage},
        Case{"ShowTable", {"config", "show"}, 0, "  KEY            VALUE  \n  cli.ceipOptIn  true   \n", ""},
        Case{"ShowJson", {"config", "show", "-o", "json"}, 0,
             "[\n  {\n    \"key\": \"cli.ceipOptIn\",\n    \"value\": \"true\"\n  }\n]", ""},
        Case{"ShowXml", {"config", "show", "-o", "xml"}, 1, "",
             "Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml\n"
             "Usage:\n  dral hello config show [flags]\n\n"
             "Examples:\n  dral hello config show --output json\n\n"
             "Flags:\n"
             "  -h, --help            help for show\n"
             "  -o, --output string   output format: table, json or yaml (default \"table\")\n\n"
             "Global Flags:\n"
             "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n\n"},
        Case{"ShowVerbose", {"config", "show", "--verbose", "6"}, 0, "  KEY            VALUE  \n  cli.ceipOptIn  true   \n",
             "[i] reading cli.ceipOptIn from the client configuration\n"},
        // The plugin's own words pass its lint.
        Case{"Lint", {"lint"}, 0, "", ""}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// A failure of the command's own work is no usage error: the message alone.
TEST_F(Hello, AConfigurationItCannotReadFailsWithoutUsage) {
  WriteConfig("contexts: []\n");
  dral::plugin::testing::Outcome run = harness.Run({"config", "show"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: failed to read cli.ceipOptIn\n");
}

}  // namespace
