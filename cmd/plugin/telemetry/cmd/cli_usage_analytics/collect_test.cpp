/*
 * Checks two helpers that `collect` relies on, without running the command itself, so no database
 * is opened and nothing is sent. The path check runs against real file system objects made in a
 * scratch directory. The choice of service is checked by building writers under different
 * environment values and comparing their base URLs with each other, so neither address is spelled
 * out here.
 */
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/collect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace cli_usage_analytics {
namespace {

using TempDir = dral::base::testing::ScratchDir;

TEST(DbFileExistsTest, AnythingButADirectory) {
  TempDir dir;
  const std::string d = dir.path();
  std::ofstream(d + "/usage.db").close();
  ASSERT_EQ(::mkdir((d + "/folder").c_str(), 0700), 0);
  // A pipe has to be examined with stat alone: opening one for reading would block until a writer
  // came.
  ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((d + "/usage.db").c_str(), (d + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/folder").c_str(), (d + "/link-to-folder").c_str()), 0);
  // symlink succeeds although its target is missing; the failure comes only when stat follows the
  // link.
  ASSERT_EQ(::symlink((d + "/nowhere").c_str(), (d + "/dangling").c_str()), 0);
  // Besides the objects made above, `usage.db/below` makes stat fail because a regular file stands
  // where a directory is needed, and the empty path because it names nothing.
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {d + "/usage.db", true},
      {d + "/pipe", true},
      {d + "/link", true},
      {"/dev/null", true},
      {d + "/folder", false},
      {d + "/link-to-folder", false},
      {d + "/dangling", false},
      {d + "/missing", false},
      {d + "/usage.db/below", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dbFileExists(c.path), c.exists) << c.path;
}

TEST(CreateLumbrookWriterTest, StagingOnlyWhenAskedFor) {
  auto writer_for = [](std::optional<std::string> environment) {
    const dral::base::testing::ScopedEnv set("DRAL_CLI_LUMBROOK_ENVIRONMENT", environment);
    return CreateLumbrookWriter();
  };
  const lumbrook::Writer production = writer_for(std::nullopt);
  const lumbrook::Writer staging = writer_for("staging");
  EXPECT_NE(production.BaseURL, staging.BaseURL);
  for (const lumbrook::Writer* w : {&production, &staging}) {
    EXPECT_TRUE(w->BaseURL.starts_with("https://")) << w->BaseURL;
    // The endpoint starts with a slash, so a base URL ending in one would double it if the two
    // were joined as they stand.
    EXPECT_FALSE(w->BaseURL.ends_with("/")) << w->BaseURL;
    EXPECT_EQ(w->Endpoint, "/lb/api/collectors/dral-cli.v0/batch");
    EXPECT_NE(w->Client, nullptr);
  }
  for (const char* value : {"Staging", "STAGING", "sTaGiNg"}) {
    EXPECT_EQ(writer_for(value).BaseURL, staging.BaseURL) << value;
  }
  // The whole value is compared, without trimming or prefix matching, so "stage" and " staging"
  // both fall back to production.
  for (const char* value : {"prod", "PROD", "production", "stage", "", " staging"}) {
    EXPECT_EQ(writer_for(value).BaseURL, production.BaseURL) << value;
  }
}

}  // namespace
}  // namespace cli_usage_analytics
