// End-to-end tests of the executable's entry: exit status, the --verbose
// hook and the log level from the environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test/support/e2e.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own scratch
// home and a newly written broken configuration.
class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    // An opt-in value that is no boolean makes `status` fail after logging
    // its cause at level 4.
    e2e::WriteFile(e2e::ConfigPathIn(home.path()), "cli:\n  ceipOptIn: \"yes\"\n");
  }
  e2e::Run RunTelemetry(const std::vector<std::string>& args, e2e::Env env = {}) {
    // Set after the caller's entries are in, so HOME points at the scratch home even if a test
    // passes its own; env is a by-value copy, so the caller's table stays as it was.
    env["HOME"] = home.path();
    return e2e::RunProgram(TELEMETRY_BIN, args, env);
  }
  e2e::ScratchDir home;
};

// The "[x] " prefix matters: the final report has the same words after "Error: ", and must not
// count as the log line.
constexpr const char* kLevelFourLine = "[x] failed to get telemetry status";

TEST_F(Entry, SuccessIsStatusZeroAndAFailingCommandStatusOne) {
  EXPECT_EQ(RunTelemetry({"version"}).exit_code, 0);
  e2e::Run failed = RunTelemetry({"cua", "status"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(failed.err.starts_with("Error: failed to get telemetry status\nUsage:\n")) << failed.err;
  EXPECT_EQ(failed.out, "");
}

TEST_F(Entry, VerboseAboveZeroShowsLevelFourLines) {
  struct Case {
    std::vector<std::string> args;
    e2e::Env env;
    bool shown;
  };
  // A flag above zero decides the level, while 0 or -1 leaves the environment's in force: with
  // DRAL_CLI_LOG_LEVEL at 4, "--verbose 0" still shows the line but "--verbose 3" hides it.
  const std::vector<Case> cases = {
      {{"cua", "status"}, {}, false},
      {{"cua", "status", "--verbose", "4"}, {}, true},
      {{"--verbose=9", "cua", "status"}, {}, true},
      {{"cua", "status", "--verbose", "3"}, {}, false},
      {{"cua", "status", "--verbose", "0"}, {}, false},
      {{"cua", "status", "--verbose", "-1"}, {}, false},
      {{"cua", "status"}, {{"DRAL_CLI_LOG_LEVEL", "4"}}, true},
      {{"cua", "status", "--verbose", "0"}, {{"DRAL_CLI_LOG_LEVEL", "4"}}, true},
      {{"cua", "status", "--verbose", "-1"}, {{"DRAL_CLI_LOG_LEVEL", "4"}}, true},
      {{"cua", "status", "--verbose", "3"}, {{"DRAL_CLI_LOG_LEVEL", "4"}}, false},  // the flag replaces it
  };
  for (const Case& c : cases) {
    e2e::Run r = RunTelemetry(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find(kLevelFourLine) != std::string::npos, c.shown)
        << ::testing::PrintToString(c.args) << " " << ::testing::PrintToString(c.env) << "\n"
        << r.err;
  }
}

TEST_F(Entry, VerboseThatIsNoInt32FailsBeforeTheCommandRuns) {
  // One more than the largest int32, 2147483647, so the value is all digits and fails on range
  // alone.
  e2e::Run r = RunTelemetry({"cua", "status", "--verbose", "2147483648"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: invalid argument \"2147483648\" for \"--verbose\" flag:")) << r.err;
  EXPECT_EQ(r.err.find(kLevelFourLine), std::string::npos);
}

}  // namespace
