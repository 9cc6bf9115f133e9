/*
 * Checks the environment reader through a fixture that controls the three variables, and the
 * joining and splitting functions directly with literal input. The edge cases are blank against
 * empty values, Unicode spaces and invalid UTF-8.
 */
#include "plugin-runtime/plugin/invocation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin-runtime/base/testing/scoped_env.h"

namespace dral::plugin {
namespace {

// Sets the three invocation variables for one test and puts them back after.
class InvocationEnv : public ::testing::Test {
 protected:
  // Each variable set, or unset for nullptr.
  void Set(const char* group, const char* command, const char* mapped) {
    Put("DRAL_CLI_INVOKED_GROUP", group);
    Put("DRAL_CLI_INVOKED_COMMAND", command);
    Put("DRAL_CLI_COMMAND_MAPPED_FROM", mapped);
  }
  void Put(const char* name, const char* value) {
    // Keeps unset (nullptr) apart from set but empty (""), so a test can exercise both.
    env_.Set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  base::testing::ScopedEnv env_;
};

TEST_F(InvocationEnv, NoContextWithoutGroupAndCommand) {
  // The mapped path is set in both rounds, proving that it cannot produce a context alone, whether
  // the other two are unset or empty.
  Set(nullptr, nullptr, "cli-usage-analytics");
  EXPECT_FALSE(GetInvocationContext().has_value());
  Set("", "", "cli-usage-analytics");
  EXPECT_FALSE(GetInvocationContext().has_value());
}

TEST_F(InvocationEnv, ReadsTheVariablesUntrimmedOnEveryCall) {
  // The blank group is kept as it is in the field, yet the invocation string is just "status".
  Set("   ", "status", " a b ");
  auto context = GetInvocationContext();
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->invokedGroup, "   ");
  EXPECT_EQ(context->InvokedCommandName(), "status");
  EXPECT_EQ(context->MappedSourceCommandPath(), " a b ");
  EXPECT_EQ(context->CLIInvocationString(), "status");

  // Changing the variables within one test would expose a cached context; unsetting the mapped
  // path must also clear the earlier " a b ".
  Set("operations cluster", "ceip", nullptr);
  context = GetInvocationContext();
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->CLIInvocationString(), "operations cluster ceip");
  EXPECT_EQ(context->MappedSourceCommandPath(), "");
}

TEST(BuildInvocationString, DropsBlankPartsAndKeepsTheOthersUntrimmed) {
  EXPECT_EQ(buildInvocationString({}), "");
  // U+3000, the ideographic space, counts as blank like the ASCII ones.
  EXPECT_EQ(buildInvocationString({"", " \t", "\u3000"}), "");
  EXPECT_EQ(buildInvocationString({"", "status"}), "status");
  // The two leading spaces belong to the first part and survive; the empty third part adds no
  // second separator.
  EXPECT_EQ(buildInvocationString({"  dral", "telemetry collect", "", "[command]"}),
            "  dral telemetry collect [command]");
}

TEST(HierarchyFromPath, SplitsAtRunsOfWhiteSpace) {
  EXPECT_EQ(hierarchyFromPath(""), std::vector<std::string>{});
  EXPECT_EQ(hierarchyFromPath("   "), std::vector<std::string>{});
  EXPECT_EQ(hierarchyFromPath("a"), std::vector<std::string>{"a"});
  // The outer parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(hierarchyFromPath("  a \t b\n\nc  "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(hierarchyFromPath("a\u00a0b"), (std::vector<std::string>{"a", "b"}));
  // The byte 0xff is never valid UTF-8; it must form a word of its own and not stall the scan.
  EXPECT_EQ(hierarchyFromPath("\xff x"), (std::vector<std::string>{"\xff", "x"}));
}

}  // namespace
}  // namespace dral::plugin
