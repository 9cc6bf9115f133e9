/*
 * Tables of inputs and results for the path helpers, which work on text alone, so none of the
 * paths has to exist.
 */
#include "plugin-runtime/config/internal/path.h"

#include <gtest/gtest.h>

namespace dral::config::internal {
namespace {

// In a/../../b the first .. removes a, the second finds nothing left to remove and is kept, and b
// follows it, which gives ../b.
TEST(CleanPathTest, ResolvesLexically) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//a///b/", "/a/b"},
      {"a/./b/.", "a/b"},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"/..", "/"},
      {"/../x", "/x"},
      {"../../x", "../../x"},
      {"../a/..", ".."},
      {"a/../../b", "../b"},
      {"/home/ann/.config/dral", "/home/ann/.config/dral"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(JoinPathTest, SkipsEmptyPartsAndCleans) {
  EXPECT_EQ(JoinPath({"/home/ann/", "./.config/dral"}), "/home/ann/.config/dral");
  EXPECT_EQ(JoinPath({"", "config.yaml"}), "config.yaml");
  EXPECT_EQ(JoinPath({".", ".dral.lock"}), ".dral.lock");
  EXPECT_EQ(JoinPath({"", ""}), ".");
  EXPECT_EQ(JoinPath({"/a", "../b"}), "/b");
}

TEST(DirPathTest, TakesEverythingBeforeTheLastSlash) {
  EXPECT_EQ(DirPath("/tmp/x/cfg.yaml"), "/tmp/x");
  EXPECT_EQ(DirPath("/cfg.yaml"), "/");
  EXPECT_EQ(DirPath("cfg.yaml"), ".");
  EXPECT_EQ(DirPath(""), ".");
  // The last slash is the final character here, so the whole text is kept and only cleaned.
  EXPECT_EQ(DirPath("a//b/"), "a/b");
  EXPECT_EQ(DirPath("rel/dir/cfg.yaml"), "rel/dir");
}

}  // namespace
}  // namespace dral::config::internal
