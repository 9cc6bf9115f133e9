/*
 * Checks the internal store functions underneath the public calls: the shape of a newly made
 * configuration tree, and the merge that happens when a changed tree is written over a file that
 * has moved on. The merge test goes through a real file below a scratch HOME and compares the
 * resulting text byte for byte, so comments, key order and quoting are part of what it pins.
 */
#include "plugin-runtime/config/internal/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "plugin-runtime/config/lock.h"
#include "plugin-runtime/config/testing/env.h"
#include "plugin-runtime/yaml/emit.h"

namespace dral::config {
namespace {

using testing::ReadWholeFile;
using testing::ScopedEnv;
using testing::WriteFile;

// A scratch HOME with the configuration at its usual place.
class StoreTest : public ::testing::Test {
 protected:
  // Unsets DRAL_CONFIG for the length of a test, so a value from the surrounding environment
  // cannot reach it.
  StoreTest()
      : home_(testing::FreshDir("store")), home_env_("HOME", home_), override_env_("DRAL_CONFIG", std::nullopt) {}

  std::string Path() const { return base::testing::ConfigPathIn(home_); }
  void Write(const std::string& text) const { WriteFile(Path(), text); }
  std::optional<std::string> Read() const { return ReadWholeFile(Path()); }

  // Must stay declared before home_env_, whose initializer reads it.
  std::string home_;
  ScopedEnv home_env_;
  ScopedEnv override_env_;
};

TEST(StoreInternalsTest, NewClientConfigNodeIsAnEmptyBlockMapping) {
  auto document = internal::newClientConfigNode();
  ASSERT_TRUE(document.has_value());
  ASSERT_EQ(document->kind, yaml::Kind::kDocument);
  ASSERT_EQ(document->content.size(), 1u);
  EXPECT_EQ(document->content[0].kind, yaml::Kind::kMapping);
  EXPECT_EQ(document->content[0].style, yaml::Style::kNone);
  EXPECT_TRUE(document->content[0].content.empty());
}

// The merge keeps keys that only the stored file has (added by a writer
// between the two reads) and replaces or appends the changed ones.
TEST_F(StoreTest, PersistConfigMergesRootKeys) {
  Write("a: 1\ncli:\n    cliId: x\n");
  auto changed = internal::getClientConfigNodeNoLock(internal::ReadFailure::kFail);
  ASSERT_TRUE(changed.has_value());
  ASSERT_TRUE(internal::setCLIOptionsString(*changed, "ceipOptIn", "true").value());
  // Key and value are two neighbouring entries in a mapping's content, so they are pushed as a
  // pair.
  changed->content[0].content.push_back(yaml::NewScalar("z"));
  changed->content[0].content.push_back(yaml::NewScalar("new"));
  Write("# kept\na: 1\nb: added meanwhile\ncli:\n    cliId: x\n");
  ConfigLock lock;
  ASSERT_TRUE(internal::persistConfig(*changed).has_value());
  // "true" is expected in quotes because a bare true would read back as a YAML boolean, not as
  // text.
  EXPECT_EQ(Read(), "# kept\na: 1\nb: added meanwhile\ncli:\n    cliId: x\n    ceipOptIn: \"true\"\nz: new\n");
}

}  // namespace
}  // namespace dral::config
