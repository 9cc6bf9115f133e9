// The `status` command in-process: what it reads as a choice, and how it
// fails.
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/status.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/testing/commands.h"

namespace cli_usage_analytics {
namespace {

using testing::ConfigCommands;
using testing::kOptedIn;
using testing::kOptedOut;

// The first line on standard error when the command fails; the tests look for it without pinning
// any text after it.
constexpr char kFailed[] = "Error: failed to get telemetry status\n";

// Each case goes through the whole command. The stored text must be a spelling ParseBool accepts:
// "True", "TRUE" and "t" pass, while "tRUE" and " true" fail rather than count as opted out.
TEST(StatusCommand, ReadsTheStoredChoiceInTheFlagDialect) {
  const struct Case {
    const char* name;
    const char* stored;  // the YAML value of cli.ceipOptIn
    const char* out;     // nullptr: the command fails
  } cases[] = {
      {"quoted true", "\"true\"", kOptedIn},
      {"one", "\"1\"", kOptedIn},
      {"capitalised", "True", kOptedIn},
      {"capitals", "TRUE", kOptedIn},
      {"single letter", "t", kOptedIn},
      {"quoted false", "\"false\"", kOptedOut},
      {"zero", "0", kOptedOut},
      {"empty text", "''", kOptedOut},
      {"no value", "", kOptedOut},
      {"a YAML word that is no flag word", "yes", nullptr},
      {"mixed case", "tRUE", nullptr},
      {"leading space", "\" true\"", nullptr},
  };
  ConfigCommands commands;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored text is pasted in as raw YAML, so quotes in the table belong to the file. The
    // empty entry leaves the key without a value, while `''` stores an empty string.
    commands.WriteConfig(std::string("cli:\n    ceipOptIn: ") + c.stored + "\n");
    const auto run = commands.Run({"status"});
    if (c.out == nullptr) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with(kFailed)) << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, "");
    }
  }
}

// A file without the key succeeds as opted out, whereas a missing file is an error.
TEST(StatusCommand, NoChoiceStoredIsOptedOutButNoFileIsAFailure) {
  ConfigCommands commands;
  const auto without_file = commands.Run({"status"});
  EXPECT_EQ(without_file.status, 1);
  EXPECT_EQ(without_file.out, "");
  EXPECT_TRUE(without_file.err.starts_with(kFailed)) << without_file.err;
  EXPECT_FALSE(commands.ConfigExists());  // reading never creates the file

  commands.WriteConfig("cli:\n    cliId: x\n");
  // The extra words change nothing, as the handler ignores its positional arguments.
  const auto without_key = commands.Run({"status", "ignored", "words"});
  EXPECT_EQ(without_key.status, 0) << without_key.err;
  EXPECT_EQ(without_key.out, kOptedOut);
}

// Level 4 comes from the environment here, and the cause must show up beside the usual error.
TEST(StatusCommand, ABrokenFileFailsWithItsCauseLoggedAtLevelFour) {
  ConfigCommands commands;
  commands.SetEnv("DRAL_CLI_LOG_LEVEL", "4");
  const std::string broken = "cli: [unclosed\n";
  commands.WriteConfig(broken);
  const auto run = commands.Run({"status"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("failed to construct struct from config data: yaml: line"), std::string::npos) << run.err;
  // Searched for anywhere rather than at the start, because the logged cause shares standard error
  // with it.
  EXPECT_NE(run.err.find(kFailed), std::string::npos) << run.err;
  // A failed read must leave the file byte for byte as it was.
  EXPECT_EQ(commands.ReadConfig(), broken);
}

// --verbose is applied in the test runs as in the executable: the cause at
// level 4 shows with --verbose 4 and not without.
TEST(StatusCommand, VerboseShowsTheCauseAsInTheExecutable) {
  ConfigCommands commands;
  commands.WriteConfig("cli: [unclosed\n");
  // This run and the next read the same broken file and differ only in the flag, so the flag alone
  // accounts for the cause appearing.
  const auto quiet = commands.Run({"status"});
  EXPECT_EQ(quiet.err.find("yaml: line"), std::string::npos) << quiet.err;
  const auto verbose = commands.Run({"status", "--verbose", "4"});
  EXPECT_EQ(verbose.status, 1);
  EXPECT_NE(verbose.err.find("failed to construct struct from config data: yaml: line"), std::string::npos)
      << verbose.err;
  EXPECT_NE(verbose.err.find(kFailed), std::string::npos) << verbose.err;
}

}  // namespace
}  // namespace cli_usage_analytics
