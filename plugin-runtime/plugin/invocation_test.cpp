#include "plugin-runtime/plugin/invocation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace dral::plugin {
namespace {

// Sets the three invocation variables for one test and clears them after.
class InvocationEnv : public ::testing::Test {
 protected:
  void TearDown() override { Set(nullptr, nullptr, nullptr); }
  static void Set(const char* group, const char* command, const char* mapped) {
    Put("DRAL_CLI_INVOKED_GROUP", group);
    Put("DRAL_CLI_INVOKED_COMMAND", command);
    Put("DRAL_CLI_COMMAND_MAPPED_FROM", mapped);
  }
  static void Put(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
};

TEST_F(InvocationEnv, NoContextWithoutGroupAndCommand) {
  Set(nullptr, nullptr, "cli-usage-analytics");
  EXPECT_FALSE(GetInvocationContext().has_value());
  Set("", "", "cli-usage-analytics");
  EXPECT_FALSE(GetInvocationContext().has_value());
}

TEST_F(InvocationEnv, ReadsTheVariablesUntrimmedOnEveryCall) {
  Set("   ", "status", " a b ");
  auto context = GetInvocationContext();
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->invokedGroup, "   ");
  EXPECT_EQ(context->InvokedCommandName(), "status");
  EXPECT_EQ(context->MappedSourceCommandPath(), " a b ");
  EXPECT_EQ(context->CLIInvocationString(), "status");

  Set("operations cluster", "ceip", nullptr);
  context = GetInvocationContext();
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->CLIInvocationString(), "operations cluster ceip");
  EXPECT_EQ(context->MappedSourceCommandPath(), "");
}

TEST(BuildInvocationString, DropsBlankPartsAndKeepsTheOthersUntrimmed) {
  EXPECT_EQ(buildInvocationString({}), "");
  EXPECT_EQ(buildInvocationString({"", " \t", "\u3000"}), "");
  EXPECT_EQ(buildInvocationString({"", "status"}), "status");
  EXPECT_EQ(buildInvocationString({"  dral", "telemetry collect", "", "[command]"}),
            "  dral telemetry collect [command]");
}

TEST(HierarchyFromPath, SplitsAtRunsOfWhiteSpace) {
  EXPECT_EQ(hierarchyFromPath(""), std::vector<std::string>{});
  EXPECT_EQ(hierarchyFromPath("   "), std::vector<std::string>{});
  EXPECT_EQ(hierarchyFromPath("a"), std::vector<std::string>{"a"});
  EXPECT_EQ(hierarchyFromPath("  a \t b\n\nc  "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(hierarchyFromPath("a\u00a0b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(hierarchyFromPath("\xff x"), (std::vector<std::string>{"\xff", "x"}));
}

}  // namespace
}  // namespace dral::plugin
