/*
 * Checks the four environment readers against one table of settings for a single variable, so that
 * each row shows side by side where their rules part.
 */
#include "plugin-runtime/base/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin-runtime/base/testing/scoped_env.h"

namespace dral::base {
namespace {

// Each rule on the same settings: unset, empty, "0" and ordinary texts.
TEST(Env, EachReaderKeepsItsRuleForSet) {
  constexpr const char* kName = "DRAL_BASE_ENV_TEST_VARIABLE";
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string_view> get, non_empty;
    std::string_view or_empty;
    bool on;
  };
  // The empty text separates GetEnv (set) from GetEnvNonEmpty (nullopt); "0" and "00" differ in
  // the switch alone, which compares the whole text and not a number.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "", false},
      {"", "", std::nullopt, "", false},
      {"0", "0", "0", "0", false},
      {"00", "00", "00", "00", true},
      {"1", "1", "1", "1", true},
      {"false", "false", "false", "false", true},
      {" ", " ", " ", " ", true},
      {"/home/u x", "/home/u x", "/home/u x", "/home/u x", true},
  };
  for (const Case& c : cases) {
    // Scoped to one pass of the loop, so a row's setting ends before the next begins.
    const testing::ScopedEnv env(kName, c.value);
    const std::string shown = c.value ? '"' + *c.value + '"' : "unset";
    EXPECT_EQ(GetEnv(kName), c.get) << shown;
    EXPECT_EQ(GetEnvNonEmpty(kName), c.non_empty) << shown;
    EXPECT_EQ(GetEnvOrEmpty(kName), c.or_empty) << shown;
    EXPECT_EQ(EnvSwitch(kName), c.on) << shown;
  }
}

}  // namespace
}  // namespace dral::base
