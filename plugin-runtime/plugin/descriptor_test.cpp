/*
 * Pins down the version grammar, the validation messages and the default post-install hook of a
 * plugin descriptor. One table pairs version texts with the verdict of IsSemanticVersion, another
 * pairs descriptors with the exact text ValidatePlugin returns. Several validation cases start
 * from one valid descriptor and change it slightly, so the expected text shows just what that
 * change causes.
 */
#include "plugin-runtime/plugin/descriptor.h"

#include <gtest/gtest.h>

namespace dral::plugin {
namespace {

// Passes each rule of ValidatePlugin, so a case derived from it fails for its own change alone.
PluginDescriptor Valid() {
  return PluginDescriptor{.Name = "telemetry", .Description = "Telemetry", .Version = "v1.2.3", .Group = "Run"};
}

struct VersionCase {
  const char* version;
  bool valid;
};

class SemanticVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SemanticVersion, FollowsTheGrammar) {
  EXPECT_EQ(IsSemanticVersion(GetParam().version), GetParam().valid) << GetParam().version;
}

// Close pairs mark the edges of the grammar. "v1.2.3-01" fails because an all-digit pre-release
// identifier may not start with zero, while "v1.2.3-0a.x-y" passes because 0a is not all digits
// and "v1.2.3+build.05" passes because build identifiers skip that check. "v1.2.3+b+c" fails at
// the second plus, which is no identifier character. "dev" is rejected here; ValidatePlugin
// accepts it by a separate comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, SemanticVersion,
    ::testing::Values(VersionCase{"v1", true}, VersionCase{"v1.2", true}, VersionCase{"v1.2.3", true},
                      VersionCase{"v0.0.0", true}, VersionCase{"v10.20.30", true},
                      VersionCase{"v1.2.3-rc.1+build.5", true}, VersionCase{"v1.2.3-rc.1", true},
                      VersionCase{"v1.2.3+build.05", true}, VersionCase{"v1.2.3-0", true},
                      VersionCase{"v1.2.3-0a.x-y", true}, VersionCase{"v1.0.2-dev", true}, VersionCase{"", false},
                      VersionCase{"v", false}, VersionCase{"1.2.3", false}, VersionCase{"V1.2.3", false},
                      VersionCase{"v1.2-rc1", false}, VersionCase{"v1-rc1", false}, VersionCase{"v1+b", false},
                      VersionCase{"v01.2.3", false}, VersionCase{"v1.02.3", false}, VersionCase{"v1.2.03", false},
                      VersionCase{"v1.2.3-01", false}, VersionCase{"v1.2.3.", false}, VersionCase{"v1.", false},
                      VersionCase{"v1.2.3.4", false}, VersionCase{"v1.2.3-", false}, VersionCase{"v1.2.3+", false},
                      VersionCase{"v1.2.3-a..b", false}, VersionCase{"v1.2.3-a_b", false},
                      VersionCase{"v1.2.3+b+c", false}, VersionCase{"v1.2.3 ", false}, VersionCase{"dev", false},
                      VersionCase{"v1.2.3-rc.1+build.5.", false}));

// The name becomes part of the test's name, so it must be unique in the table and hold just
// letters, digits and underscores.
struct ValidationCase {
  const char* name;
  PluginDescriptor descriptor;
  const char* message;  // empty: valid
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, ReportsEveryFailingRuleInOrder) {
  const errors::Status status = ValidatePlugin(GetParam().descriptor);
  if (std::string(GetParam().message).empty()) {
    EXPECT_TRUE(status.has_value()) << status.error().message();
  } else {
    // Stops the test on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), GetParam().message);
  }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
PluginDescriptor With(void (*change)(PluginDescriptor&)) {
  PluginDescriptor d = Valid();
  change(d);
  return d;
}

// An empty version yields two messages, because the grammar check runs on it as well. "builder"
// has the same gaps as "only_name" yet passes, as its name is tested before the rules.
INSTANTIATE_TEST_SUITE_P(
    Table, Validation,
    ::testing::Values(ValidationCase{"valid", Valid(), ""},
                      ValidationCase{"dev", With([](PluginDescriptor& d) { d.Version = "dev"; }), ""},
                      ValidationCase{"short", With([](PluginDescriptor& d) { d.Version = "v2.1"; }), ""},
                      ValidationCase{"builder", PluginDescriptor{.Name = "builder"}, ""},
                      ValidationCase{"no_name", With([](PluginDescriptor& d) { d.Name = ""; }),
                                     "plugin name cannot be empty"},
                      ValidationCase{"no_v", With([](PluginDescriptor& d) { d.Version = "2.1.0"; }),
                                     "plugin \"telemetry\": version \"2.1.0\" is not a valid semantic version"},
                      ValidationCase{"only_name", PluginDescriptor{.Name = "telemetry"},
                                     "plugin \"telemetry\": version cannot be empty; "
                                     "plugin \"telemetry\": version \"\" is not a valid semantic version; "
                                     "plugin \"telemetry\": description cannot be empty; "
                                     "plugin \"telemetry\": group cannot be empty"},
                      ValidationCase{"empty", PluginDescriptor{},
                                     "plugin name cannot be empty; plugin \"\": version cannot be empty; "
                                     "plugin \"\": version \"\" is not a valid semantic version; "
                                     "plugin \"\": description cannot be empty; plugin \"\": group cannot be empty"},
                      ValidationCase{"quoted", With([](PluginDescriptor& d) {
                                       // A quote, a line break and a backslash must come out
                                       // escaped in the message.
                                       d.Name = "a\"b\n";
                                       d.Version = "x\\";
                                     }),
                                     "plugin \"a\\\"b\\n\": version \"x\\\\\" is not a valid semantic version"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ApplyDefaultConfig, GivesAHookThatSucceedsAndKeepsAnExistingOne) {
  PluginDescriptor d = Valid();
  ApplyDefaultConfig(d);
  ASSERT_TRUE(d.PostInstallHook);
  EXPECT_TRUE(d.PostInstallHook().has_value());

  // A failing hook tells the kept one from the default, which succeeds.
  d.PostInstallHook = []() -> errors::Status { return errors::New("mine"); };
  ApplyDefaultConfig(d);
  EXPECT_EQ(d.PostInstallHook().error().message(), "mine");
}

}  // namespace
}  // namespace dral::plugin
