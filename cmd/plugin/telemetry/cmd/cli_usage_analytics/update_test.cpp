// The `update` command in-process: which flags count as given, what it
// writes, and that status reads back what it wrote.
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/testing/commands.h"

namespace cli_usage_analytics {
namespace {

using testing::ConfigCommands;
using testing::kOptedIn;
using testing::kOptedOut;
using testing::kOptInDone;
using testing::kOptOutDone;

// Goes from no configuration file to opted in and then to opted out, with `status` confirming each
// step from the file that `update` wrote.
TEST(UpdateCommand, WritesTheChoiceThatStatusThenReports) {
  ConfigCommands commands;
  const auto in = commands.Run({"update", "--opt-in"});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, kOptInDone);
  EXPECT_EQ(in.err, "");
  // No file existed before this run, so `update` creates it, unlike `status`. The value is quoted
  // to stay a YAML string rather than a boolean.
  EXPECT_EQ(commands.ReadConfig(), "cli:\n    ceipOptIn: \"true\"\n");
  EXPECT_EQ(commands.Run({"status"}).out, kOptedIn);

  const auto out = commands.Run({"update", "--opt-out"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, kOptOutDone);
  EXPECT_EQ(commands.ReadConfig(), "cli:\n    ceipOptIn: \"false\"\n");
  EXPECT_EQ(commands.Run({"status"}).out, kOptedOut);
}

// A flag counts by its presence, not its value, so `--opt-in=false` ends with "true" in the file.
TEST(UpdateCommand, WhatCountsAsAFlagGiven) {
  // The trailing YAML comment shows that a write replaces the value and keeps the rest of the
  // line.
  const std::string before = "cli:\n    ceipOptIn: \"false\" # asked at first run\n";
  const std::string opted_in = "cli:\n    ceipOptIn: \"true\" # asked at first run\n";
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // with `help`, a text the help page holds
    bool help;
    const char* err_starts;  // the start of standard error
    std::string config;      // the file afterwards
  } cases[] = {
      {"no flag shows the help page", {"update"}, 0, "--opt-out", true, "", before},
      {"an inherited flag is given but asks for nothing", {"update", "--verbose", "2"}, 0, "", false, "", before},
      {"both flags",
       {"update", "--opt-in", "--opt-out"},
       1,
       "",
       false,
       "Error: cannot use both flags --opt-in and --opt-out\n",
       before},
      {"a flag given as false still counts", {"update", "--opt-in=false"}, 0, kOptInDone, false, "", opted_in},
      {"opting out when out writes the same text", {"update", "--opt-out"}, 0, kOptOutDone, false, "", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a file changed by one case cannot reach the next.
    ConfigCommands commands;
    commands.WriteConfig(before);
    const auto run = commands.Run(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Only fragments of the help page are checked, so rewording the rest of it does not break the
    // test.
    if (c.help) {
      EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("--opt-in"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_TRUE(run.err.starts_with(c.err_starts)) << run.err;
    // Needed because every text starts with the empty string: an empty `err_starts` would let
    // unexpected error output through.
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(commands.ReadConfig(), c.config);
  }
}

// Storing the choice must fail, not replace a file it cannot make sense of, since that would lose
// the user's other settings.
TEST(UpdateCommand, ABrokenFileIsNeverOverwritten) {
  // The first text is not valid YAML; the second parses, but holds a list under `cli` where a
  // mapping is needed.
  for (const std::string broken : {"cli: [unclosed\n", "cli:\n  - a\n  - b\n"}) {
    SCOPED_TRACE(broken);
    ConfigCommands commands;
    commands.WriteConfig(broken);
    const auto run = commands.Run({"update", "--opt-in"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Error: fail to toggle CEIP flag\n")) << run.err;
    EXPECT_EQ(commands.ReadConfig(), broken);
  }
}

}  // namespace
}  // namespace cli_usage_analytics
