#include "plugin-runtime/plugin/main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugin-runtime/log/log.h"

namespace dral::plugin {
namespace {

PluginDescriptor Valid() {
  return PluginDescriptor{.Name = "tool", .Description = "Tool things", .Version = "v1.0.0", .Group = "Run"};
}

// A command that records, when it runs, which log levels reach the terminal
// and whether it was asked to fail.
struct Probe {
  bool ran = false;
  bool level_five = false;
  bool level_six = false;

  std::unique_ptr<cli::Command> Command() {
    return std::make_unique<cli::Command>(cli::CommandOptions{
        .use = "probe",
        .silence_usage = true,
        .handler = [this](cli::Command&, const std::vector<std::string>& args) -> errors::Status {
          ran = true;
          level_five = logging::V(5).Enabled();
          level_six = logging::V(6).Enabled();
          if (!args.empty() && args[0] == "fail") return errors::New("asked to fail");
          return {};
        },
    });
  }
};

TEST(Run, AppliesVerboseAboveZeroBeforeTheCommandAndReturnsTheExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool level_five;
  };
  // The default threshold is 3; once a run set 5 it stays for the process,
  // so the cases that must not raise it come first.
  const Case cases[] = {
      {{"probe"}, 0, false},
      {{"probe", "--verbose", "0"}, 0, false},
      {{"probe", "--verbose", "-1"}, 0, false},
      {{"probe", "--verbose", "5", "fail"}, 1, true},
  };
  for (const Case& c : cases) {
    PluginDescriptor d = Valid();
    Probe probe;
    EXPECT_EQ(plugin::Run(d, c.args, [&](Plugin& plugin) { plugin.AddCommands(probe.Command()); }), c.status)
        << ::testing::PrintToString(c.args);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.level_five, c.level_five) << ::testing::PrintToString(c.args);
    EXPECT_FALSE(probe.level_six);
  }
}

TEST(Run, ABadVerboseValueFailsBeforeTheCommand) {
  PluginDescriptor d = Valid();
  Probe probe;
  EXPECT_EQ(plugin::Run(d, {"probe", "--verbose", "x"}, [&](Plugin& plugin) { plugin.AddCommands(probe.Command()); }),
            1);
  EXPECT_FALSE(probe.ran);
}

// Main with a command to own, a function and a command owned here; writes
// what it saw to standard error and ends the process.
[[noreturn]] void RunMainAndReport() {
  bool kept_ran = false;
  // Outlives the plugin that refers to it.
  cli::Command kept(cli::CommandOptions{
      .use = "kept", .handler = [&](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        kept_ran = true;
        return {};
      }});
  PluginDescriptor d = Valid();
  Probe probe;
  std::vector<std::string> names;  // the root's children when the function ran
  char program[] = "tool";
  char word[] = "kept";
  char* argv[] = {program, word, nullptr};
  const int status = Main(
      d, 2, argv, probe.Command(),
      [&](Plugin& plugin) {
        for (const cli::Command* child : plugin.Cmd->Commands()) names.emplace_back(child->Name());
      },
      kept);
  const bool in_order = !names.empty() && names.back() == "probe";
  std::fprintf(stderr, "status %d, in order %d, kept ran %d\n", status, in_order, kept_ran);
  std::_Exit(0);
}

// In a child process: Main takes process-wide steps (no core files, ...).
TEST(Main, AddsCommandsAndAppliesFunctionsInTheOrderGiven) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunMainAndReport(), ::testing::ExitedWithCode(0), "^status 0, in order 1, kept ran 1\n$");
}

TEST(ApplyVerbosity, AFlagThatIsNoInt32FailsTheCommand) {
  cli::Command command(cli::CommandOptions{.use = "x"});
  command.Flags().Add<cli::String>("verbose", "4", "not a number flag");
  auto status = ApplyVerbosity(command, {});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "trying to get int32 value of flag of type string");
}

}  // namespace
}  // namespace dral::plugin
