#include "plugin-runtime/base/root_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "plugin-runtime/base/testing/scratch.h"

namespace dral::base {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;

// Links made here belong to the test's user; the follower is someone else,
// so that every link counts as another user's. A file "not theirs" is one
// of another user: handed to nobody when the test runs as root, else one of
// root's.
class MayFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ + "/mine", "x");
    fs::create_directory(dir_ + "/sub");
    WriteFile(dir_ + "/sub/file", "x");
    if (me_ == 0) {
      WriteFile(dir_ + "/theirs", "x");
      ASSERT_EQ(::chown((dir_ + "/theirs").c_str(), kNobody, kNobody), 0);
      fs::create_directory(dir_ + "/their_dir");
      ASSERT_EQ(::chown((dir_ + "/their_dir").c_str(), kNobody, kNobody), 0);
      theirs_ = dir_ + "/theirs";
      their_dir_ = dir_ + "/their_dir";
    }
  }

  std::string Link(const std::string& name, const std::string& to) const {
    fs::create_symlink(to, dir_ + "/" + name);
    return dir_ + "/" + name;
  }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
  const uid_t me_ = ::geteuid();
  const uid_t follower_ = me_ == 0 ? 1 : 0;
  std::string theirs_ = "/etc/passwd";
  std::string their_dir_ = "/etc";
};

TEST_F(MayFollowTest, FollowsAnotherUsersLinksOnlyToTheirOwnFiles) {
  const std::string user = "a link of user " + std::to_string(me_);
  const struct {
    const char* name;
    std::string path;
    std::string error;  // "" when it may be followed
  } cases[] = {
      {"no link", dir_ + "/mine", ""},
      {"a missing file, no link", dir_ + "/none", ""},
      {"a missing directory, no link", dir_ + "/none/deeper", ""},
      {"the empty path", "", ""},
      {"a link to their own file", Link("to_mine", "mine"), ""},
      {"a link to their own directory, and on", Link("to_sub", dir_ + "/sub") + "/file", ""},
      {"a link, then ..", dir_ + "/to_sub/../mine", ""},
      {"a chain of their links to their file", Link("chain", "to_mine"), ""},
      {"a link to a file that is not theirs", Link("to_theirs", theirs_),
       dir_ + "/to_theirs: " + user + " to a file that is not theirs"},
      {"a dangling link", Link("dangling", dir_ + "/created"), dir_ + "/dangling: " + user + " to a missing file"},
      {"a link into a missing directory", Link("nowhere", dir_ + "/none/x"),
       dir_ + "/nowhere: " + user + " to a missing file"},
      {"a directory link that is not theirs", Link("to_their_dir", their_dir_) + "/x",
       dir_ + "/to_their_dir: " + user + " to a file that is not theirs"},
      {"a chain that ends at a file not theirs, named by its last link", Link("chain_out", "to_theirs"),
       dir_ + "/to_theirs: " + user + " to a file that is not theirs"},
      {"a loop", (Link("loop_a", "loop_b"), Link("loop_b", "loop_a")),
       "resolve " + dir_ + "/loop_b: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    const auto followed = MayFollow(c.path, follower_);
    EXPECT_EQ(followed ? "" : followed.error(), c.error) << c.name;
    // The follower's own links are followed, wherever they lead; a loop still ends.
    const auto own = MayFollow(c.path, me_);
    EXPECT_EQ(own ? "" : own.error(), c.error.starts_with("resolve ") ? c.error : "") << c.name;
  }
}

TEST_F(MayFollowTest, RelativePathsResolveFromTheWorkingDirectory) {
  Link("to_theirs", theirs_);
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const auto mine = MayFollow("sub/../mine", follower_);
  const auto theirs = MayFollow("./to_theirs", follower_);
  fs::current_path(before);
  EXPECT_TRUE(mine) << mine.error();
  ASSERT_FALSE(theirs);
  EXPECT_EQ(theirs.error(), "./to_theirs: a link of user " + std::to_string(me_) + " to a file that is not theirs");
}

// Only root is held to the rule; for anyone else the path is not even looked at.
TEST_F(MayFollowTest, AsRootOnlyForRoot) {
  const std::string link = Link("to_theirs", theirs_);
  if (me_ != 0) {
    EXPECT_TRUE(MayFollowAsRoot(link));
    return;
  }
  EXPECT_TRUE(MayFollowAsRoot(link));  // root's own link
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
  EXPECT_TRUE(MayFollowAsRoot(link));  // nobody's link to nobody's file
  const std::string to_root = Link("to_root", dir_ + "/mine");
  ASSERT_EQ(::lchown(to_root.c_str(), kNobody, kNobody), 0);
  const auto refused = MayFollowAsRoot(to_root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), to_root + ": a link of user 65534 to a file that is not theirs");
}

}  // namespace
}  // namespace dral::base
