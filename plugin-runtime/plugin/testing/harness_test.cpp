#include "plugin-runtime/plugin/testing/harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/output.h"

namespace dral::plugin {
namespace {

// The plugin "tool":
//   echo WORDS...   at least one argument; --count (int, default 0) adds a
//                   line; writes through the command, std::cout, printf and
//                   the logger
//   fail            fails with "failed to fail"
//   where           prints $HOME and whether DRAL_CONFIG is set
//   list            -o table|json|yaml
PluginDescriptor descriptor{.Name = "tool", .Description = "Tool things", .Version = "v1.2.3", .Group = "Run"};

errors::Result<Plugin> NewTool() {
  auto made = NewPlugin(descriptor);
  if (!made) return made;
  made->Cmd->SetPersistentPreRun([](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
    auto verbose = command.Get<cli::Int32>("verbose");
    if (verbose && *verbose > 0) logging::SetVerbosity(*verbose);
    return {};
  });
  auto echo = std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "echo WORDS...",
      .args = cli::MinimumArgs(1),
      .handler = [](cli::Command& command, const std::vector<std::string>& args) -> errors::Status {
        command.WriteOut(args[0] + "\n");
        std::cout << "cout\n";
        std::printf("printf\n");
        logging::V(5).Info("level five");
        logging::V(1).Outputf("logged %s\n", "output");
        if (command.Flags().Changed("count")) command.WriteOut("count " + std::to_string(*command.Get<cli::Int>("count")) + "\n");
        return {};
      }});
  echo->Flags().Add<cli::Int>("count", 0, "a number");
  made->AddCommands(std::move(echo));
  made->AddCommands(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "fail",
      .handler = [](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        return errors::New("failed to fail");
      }}));
  made->AddCommands(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "where",
      .handler = [](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
        command.WriteOut(std::string(getenv("HOME")) + " " + (getenv("DRAL_CONFIG") ? "config" : "-") + "\n");
        return {};
      }}));
  auto list = std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "list",
      .handler = [](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
        auto writer = NewOutputWriter(command, {"id"});
        if (!writer) return std::unexpected(writer.error());
        writer->AddRow({7});
        writer->Render();
        return {};
      }});
  AddOutputFlag(*list);
  made->AddCommands(std::move(list));
  return made;
}

TEST(Harness, CapturesEveryWriterInOrder) {
  testing::Harness harness(NewTool);
  testing::Outcome run = harness.Run({"echo", "hi"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "hi\ncout\nprintf\nlogged output\n");
  EXPECT_EQ(run.err, "");
}

struct RunCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  const char* out;
  const char* err;  // a prefix of what the run wrote to standard error
};

class HarnessRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(HarnessRuns, GiveStatusOutAndErr) {
  const RunCase& c = GetParam();
  testing::Harness harness(NewTool);
  testing::Outcome run = harness.Run(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err);
  if (*c.err == '\0') {
    EXPECT_EQ(run.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HarnessRuns,
    ::testing::Values(
        RunCase{"HandlerError", {"fail"}, 1, "", "Error: failed to fail\nUsage:\n  dral tool fail [flags]\n"},
        RunCase{"UsageError", {"echo"}, 1, "", "Error: requires at least 1 arg(s), only received 0\nUsage:\n"},
        RunCase{"UnknownCommand", {"nope"}, 1, "", "Error: unknown command \"nope\" for \"tool\"\n"},
        // The host tool's answers go to the process's standard output.
        RunCase{"Version", {"version"}, 0, "v1.2.3\n", ""},
        RunCase{"Describe", {"describe"}, 0, "Tool things\n", ""},
        RunCase{"Verbose", {"echo", "x", "--verbose", "5"}, 0, "x\ncout\nprintf\nlogged output\n", "[i] level five\n"},
        RunCase{"OutputFlag", {"list", "-o", "json"}, 0, "[\n  {\n    \"id\": 7\n  }\n]", ""},
        RunCase{"OutputFlagRefused", {"list", "-o", "xml"}, 1, "",
                "Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml\n"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(Harness, EachRunHasAFreshPluginAndLogger) {
  testing::Harness harness(NewTool);
  EXPECT_EQ(harness.Run({"echo", "a", "--count", "3", "--verbose", "9"}).out,
            "a\ncout\nprintf\nlogged output\ncount 3\n");
  // Neither the flag value nor the verbosity of the first run remains.
  testing::Outcome second = harness.Run({"echo", "b"});
  EXPECT_EQ(second.out, "b\ncout\nprintf\nlogged output\n");
  EXPECT_EQ(second.err, "");
  harness.SetEnv("DRAL_CLI_LOG_LEVEL", "5");
  EXPECT_EQ(harness.Run({"echo", "c"}).err, "[i] level five\n");
}

TEST(Harness, ScratchHomeAndCleanEnvironmentForItsLifeOnly) {
  const base::testing::ScopedEnv config("DRAL_CONFIG", "/nonexistent/config.yaml");
  const std::string home_before = getenv("HOME") ? getenv("HOME") : "";
  std::string home;
  {
    testing::Harness harness(NewTool);
    home = harness.home();
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_TRUE(std::filesystem::is_empty(home));
    EXPECT_EQ(harness.Run({"where"}).out, home + " -\n");
    harness.SetEnv("DRAL_CONFIG", home + "/c.yaml");
    EXPECT_EQ(harness.Run({"where"}).out, home + " config\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_STREQ(getenv("DRAL_CONFIG"), "/nonexistent/config.yaml");
  EXPECT_EQ(getenv("HOME") ? getenv("HOME") : "", home_before);
}

TEST(Harness, AFactoryThatFailsGivesStatusOne) {
  testing::Harness harness([]() -> errors::Result<Plugin> { return errors::New("no plugin today"); });
  testing::Outcome run = harness.Run({"version"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no plugin today\n");
}

}  // namespace
}  // namespace dral::plugin
