/*
 * Checks the functions that work on a path's text alone, so no case needs a file to exist.
 * CleanPath runs through a table of inputs; the others are checked call by call.
 */
#include "plugin-runtime/base/path.h"

#include <gtest/gtest.h>

namespace dral::base {
namespace {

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
  // A ".." in one part removes an element of the part before it, since cleaning happens after
  // joining.
  EXPECT_EQ(JoinPath({"/a", "../b"}), "/b");
}

TEST(DirPathTest, TakesEverythingBeforeTheLastSlash) {
  EXPECT_EQ(DirPath("/tmp/x/cfg.yaml"), "/tmp/x");
  EXPECT_EQ(DirPath("/cfg.yaml"), "/");
  EXPECT_EQ(DirPath("cfg.yaml"), ".");
  EXPECT_EQ(DirPath(""), ".");
  // The trailing slash is the last one, so nothing is dropped but the slashes themselves.
  EXPECT_EQ(DirPath("a//b/"), "a/b");
  EXPECT_EQ(DirPath("rel/dir/cfg.yaml"), "rel/dir");
}

TEST(BaseNameTest, TakesEverythingAfterTheLastSlash) {
  EXPECT_EQ(BaseName("/tmp/x/cfg.yaml"), "cfg.yaml");
  EXPECT_EQ(BaseName("cfg.yaml"), "cfg.yaml");
  EXPECT_EQ(BaseName("/"), "");
}

TEST(HoldsNulTest, FindsANulAnywhere) {
  using namespace std::string_view_literals;
  EXPECT_FALSE(HoldsNul("/tmp/usage.db"));
  // The `sv` suffix takes the length from the literal. Converted from a plain `const char*`, the
  // view would end before the NUL and the check would find nothing.
  EXPECT_TRUE(HoldsNul("/tmp/usage.db\0.evil"sv));
  EXPECT_TRUE(HoldsNul("\0"sv));
}

}  // namespace
}  // namespace dral::base
