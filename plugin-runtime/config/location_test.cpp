/*
 * Checks how HOME and DRAL_CONFIG decide the configuration's location, and how FileExists tells a
 * missing path from a failed look. The path tests set the environment first and then compare the
 * public functions with FindLocation, which has to give the same answers and the same error text.
 * The FileExists test works on real entries in a directory of its own.
 */
#include "plugin-runtime/config/location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "plugin-runtime/config/internal/location.h"
#include "plugin-runtime/config/testing/env.h"

namespace dral::config {
namespace {

using testing::ScopedEnv;

TEST(LocationTest, PathsFollowHomeAndOverride) {
  const struct {
    std::optional<std::string> home;
    std::optional<std::string> override;
    std::string want_local;   // empty: error expected
    std::string want_config;  // empty with want_local empty: error expected
  } cases[] = {
      {"/home/ann", std::nullopt, "/home/ann/.config/dral", "/home/ann/.config/dral/config.yaml"},
      {"/home/ann/", std::nullopt, "/home/ann/.config/dral", "/home/ann/.config/dral/config.yaml"},
      {"/home/ann", "/tmp/x/cfg.yaml", "/home/ann/.config/dral", "/tmp/x/cfg.yaml"},
      // The override is taken as is: no cleaning.
      {"/home/ann", "rel//./cfg.yaml", "/home/ann/.config/dral", "rel//./cfg.yaml"},
      {"/home/ann", "", "/home/ann/.config/dral", ""},
  };
  for (const auto& c : cases) {
    // Both variables have to be in place before the calls below, since each call reads the
    // environment anew.
    ScopedEnv home("HOME", c.home);
    ScopedEnv override("DRAL_CONFIG", c.override);
    auto local = LocalDir();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(*local, c.want_local);
    // In the last case DRAL_CONFIG is present but empty, so the path is "" and not
    // "/home/ann/.config/dral/config.yaml".
    auto config = ClientConfigPath();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(*config, c.want_config);
    // The location an operation works out once gives the same answers.
    auto location = internal::FindLocation();
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->local_dir, c.want_local);
    EXPECT_EQ(location->config_path, c.want_config);
    // The table has no column for the home directory, so this checks agreement with localDirPath
    // under the same HOME, not a literal path.
    EXPECT_EQ(location->home_dir, *internal::localDirPath(""));
  }
}

TEST(LocationTest, MissingHomeFailsEvenWithOverride) {
  // An unset and an empty HOME have to fail alike, with the same message from all three functions,
  // although DRAL_CONFIG names a usable path.
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv home_env("HOME", home);
    ScopedEnv override("DRAL_CONFIG", "/tmp/x/cfg.yaml");
    auto local = LocalDir();
    ASSERT_FALSE(local.has_value());
    EXPECT_EQ(local.error().message(), "could not locate local dral dir: $HOME is not defined");
    auto config = ClientConfigPath();
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), "could not locate local dral dir: $HOME is not defined");
    auto location = internal::FindLocation();
    ASSERT_FALSE(location.has_value());
    EXPECT_EQ(location.error().message(), "could not locate local dral dir: $HOME is not defined");
  }
}

TEST(LocationTest, ProviderErrorIsReturnedUnchanged) {
  // Set so that the order of the checks shows: if the override were looked at before the provider,
  // "/x" would come back and the error would be lost.
  ScopedEnv override("DRAL_CONFIG", "/x");
  auto config = internal::clientConfigPath([]() -> errors::Result<std::string> { return errors::New("boom"); });
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), "boom");
}

TEST(FileExistsTest, ReportsKindsAndErrors) {
  const std::filesystem::path dir = testing::FreshDir("file_exists");
  std::filesystem::create_directories(dir / "sub");
  {
    std::FILE* f = std::fopen((dir / "file").c_str(), "w");
    std::fclose(f);
  }
  // The link's target is never created, so stat follows the link and ends in ENOENT.
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");

  EXPECT_EQ(FileExists((dir / "file").string()), true);
  EXPECT_EQ(FileExists((dir / "sub").string()), true);
  EXPECT_EQ(FileExists((dir / "nothing").string()), false);
  EXPECT_EQ(FileExists((dir / "dangling").string()), false);  // links are followed
  // stat fails with ENOENT on an empty path, so the "" that an empty DRAL_CONFIG gives counts as a
  // missing file.
  EXPECT_EQ(FileExists(""), false);
  // A path through a regular file is an error, not a missing file.
  auto through = FileExists((dir / "file" / "x").string());
  ASSERT_FALSE(through.has_value());
  // Looks only for the system's text for ENOTDIR, leaving the rest of the message, such as the
  // path, free to vary.
  EXPECT_NE(through.error().message().find("Not a directory"), std::string::npos);
}

}  // namespace
}  // namespace dral::config
