/*
 * Checks the descriptor that a telemetry run starts from, and how the run ends when the runtime
 * refuses that descriptor. The refusal tests damage a copy from NewDescriptor, hand it to Run in a
 * child process and compare the exit status and the whole error output.
 */
#include "cmd/plugin/telemetry/entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"

namespace telemetry {
namespace {

TEST(NewDescriptor, CarriesTheBuildInformation) {
  const dral::plugin::PluginDescriptor d = NewDescriptor();
  EXPECT_EQ(d.Name, "telemetry");
  EXPECT_EQ(d.Description, "Telemetry for DRAL Workload CLI");
  EXPECT_EQ(d.Group, "Run");
  EXPECT_EQ(d.Version, dral::buildinfo::Version);
  EXPECT_EQ(d.BuildSHA, dral::buildinfo::SHA);
  // The descriptor carries no commands of its own: Run and Main pass a callback that adds the
  // command group once the plugin object stands.
  EXPECT_TRUE(d.CommandMap.empty());
  EXPECT_FALSE(d.PostInstallHook);
}

// The death tests run the child as a fresh process, so the logger there reads
// DRAL_CLI_LOG_LEVEL as set here.
class InvalidBuild : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  dral::base::testing::ScopedEnv env_;  // put back when the test ends
};

TEST_F(InvalidBuild, EmptyVersionEndsWithTheFatalLineOnly) {
  dral::plugin::PluginDescriptor d = NewDescriptor();
  d.Version = "";
  // The pattern is anchored at both ends, so one extra line fails the test: "--verbose 9" among
  // the arguments brings out no cause line here. An empty version draws two complaints, joined by
  // "; ".
  EXPECT_EXIT(telemetry::Run(d, {"--verbose", "9", "info"}), ::testing::ExitedWithCode(1),
              "^\\[x\\] unable to instantiate plugin: invalid PluginDescriptor specified: "
              "plugin \"telemetry\": version cannot be empty; "
              "plugin \"telemetry\": version \"\" is not a valid semantic version\n$");
}

TEST_F(InvalidBuild, LogLevelFourFromTheEnvironmentAlsoShowsTheCause) {
  env_.Set("DRAL_CLI_LOG_LEVEL", "4");
  dral::plugin::PluginDescriptor d = NewDescriptor();
  // A version that is present but malformed draws one complaint, not two.
  d.Version = "8.0.3";
  d.BuildSHA = "c87538b";
  EXPECT_EXIT(telemetry::Run(d, {}), ::testing::ExitedWithCode(1),
              "^\\[x\\] create plugin instance failed: invalid PluginDescriptor specified: "
              "plugin \"telemetry\": version \"8.0.3\" is not a valid semantic version "
              "plugin=\"telemetry\" group=\"Run\" sha=\"c87538b\" version=\"8.0.3\"\n"
              "\\[x\\] unable to instantiate plugin: invalid PluginDescriptor specified: "
              "plugin \"telemetry\": version \"8.0.3\" is not a valid semantic version\n$");
}

}  // namespace
}  // namespace telemetry
