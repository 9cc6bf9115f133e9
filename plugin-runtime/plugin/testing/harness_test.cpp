#include "plugin-runtime/plugin/testing/harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/base/testing/process.h"
#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/config/storage.h"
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

// The tool's commands, as its main would hand them to Main.
void SetUpTool(Plugin& tool) {
  auto echo = std::make_unique<cli::Command>(
      cli::CommandOptions{.use = "echo WORDS...",
                          .args = cli::MinimumArgs(1),
                          .handler = [](cli::Command& command, const std::vector<std::string>& args) -> errors::Status {
                            command.WriteOut(args[0] + "\n");
                            std::cout << "cout\n";
                            std::printf("printf\n");
                            logging::V(5).Info("level five");
                            logging::V(1).Outputf("logged %s\n", "output");
                            if (command.Flags().Changed("count"))
                              command.WriteOut("count " + std::to_string(*command.Get<cli::Int>("count")) + "\n");
                            return {};
                          }});
  echo->Flags().Add<cli::Int>("count", 0, "a number");
  tool.AddCommands(std::move(echo));
  tool.AddCommands(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "fail", .handler = [](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        return errors::New("failed to fail");
      }}));
  tool.AddCommands(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "where", .handler = [](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
        command.WriteOut(std::string(getenv("HOME")) + " " + (getenv("DRAL_CONFIG") ? "config" : "-") + "\n");
        return {};
      }}));
  auto list = std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "list", .handler = [](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
        auto writer = NewOutputWriter(command, {"id"});
        if (!writer) return std::unexpected(writer.error());
        writer->AddRow({7});
        writer->Render();
        return {};
      }});
  AddOutputFlag(*list);
  tool.AddCommands(std::move(list));
  // Takes the configuration lock, as every reader of the configuration does.
  tool.AddCommands(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "store", .handler = [](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        return config::SetPluginSetting("tool", "stored", "yes");
      }}));
}

TEST(Harness, CapturesEveryWriterInOrder) {
  testing::Harness harness(descriptor, SetUpTool);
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
  testing::Harness harness(descriptor, SetUpTool);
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
        RunCase{"Version", {"version"}, 0, "v1.2.3\n", ""}, RunCase{"Describe", {"describe"}, 0, "Tool things\n", ""},
        RunCase{"Verbose", {"echo", "x", "--verbose", "5"}, 0, "x\ncout\nprintf\nlogged output\n", "[i] level five\n"},
        RunCase{"OutputFlag", {"list", "-o", "json"}, 0, "[\n  {\n    \"id\": 7\n  }\n]", ""},
        RunCase{"OutputFlagRefused",
                {"list", "-o", "xml"},
                1,
                "",
                "Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml\n"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(Harness, EachRunHasAFreshPluginAndLogger) {
  testing::Harness harness(descriptor, SetUpTool);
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
    testing::Harness harness(descriptor, SetUpTool);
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

// Main's own ending for a descriptor it cannot use: status 1 (its message
// went to the run's capture, which ends with the process).
TEST(HarnessDeathTest, AnInvalidDescriptorEndsAsMainEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PluginDescriptor invalid{.Name = "tool", .Description = "Tool things", .Version = "1.2.3", .Group = "Run"};
  // The child ends before its harness can remove the scratch HOME: it makes
  // it in a directory that this process removes.
  base::testing::ScratchDir tmp;
  const base::testing::ScopedEnv tmpdir("TMPDIR", tmp.path());
  EXPECT_EXIT(
      {
        testing::Harness harness(invalid, SetUpTool);
        (void)harness.Run({"version"});
      },
      ::testing::ExitedWithCode(1), "");
}

// Two harnesses one after the other in one process are two separate runs of
// the executable: a help page of the first leaves nothing set in the second's
// tree, and each takes the configuration lock in its own HOME.
TEST(Harness, RunsOfTwoHarnessesAreIndependent) {
  {
    testing::Harness first(descriptor, SetUpTool);
    testing::Outcome help = first.Run({"lint", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Lint this command's full flag and cmd tree.")) << help.out;
    EXPECT_EQ(first.Run({"store"}).status, 0);
  }
  testing::Harness second(descriptor, SetUpTool);
  testing::Outcome lint = second.Run({"lint"});
  EXPECT_EQ(lint.status, 1);
  // "tool" is no standard noun, and echo's --count no standard flag.
  EXPECT_NE(lint.out.find("unknown top-level term tool, expected standard noun"), std::string::npos) << lint.out;
  EXPECT_NE(lint.out.find("unexpected flag count, expected standard flag"), std::string::npos) << lint.out;
  EXPECT_EQ(lint.err, "Error: command linting failed\n");
  EXPECT_EQ(second.Run({"store"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(second.home() + "/.config/dral/.dral.lock"));
}

// The test above in a child process with a temporary directory of its own:
// once it has ended, nothing of it is left there.
TEST(Harness, LeavesNothingInTheTemporaryDirectory) {
  if (getenv("HARNESS_TEST_CHILD") != nullptr) GTEST_SKIP() << "in the child";
  base::testing::ScratchDir tmp;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  base::testing::Run child =
      base::testing::RunProgram(self, {"--gtest_filter=Harness.RunsOfTwoHarnessesAreIndependent"},
                                {{"TMPDIR", tmp.path()}, {"HARNESS_TEST_CHILD", "1"}});
  EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) left.push_back(entry.path());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

}  // namespace
}  // namespace dral::plugin
