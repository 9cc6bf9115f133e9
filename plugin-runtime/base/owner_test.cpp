#include "plugin-runtime/base/owner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace dral::base {
namespace {

constexpr uid_t kNobody = 65534;

struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

Fd Create(const std::string& path) { return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)); }

TEST(GiveToDirectoryOwnerTest, OnlyRootGivesAwayAndOnlyToAnotherUser) {
  testing::ScratchDir scratch;
  const std::string dir = scratch.path();
  const uid_t me = ::geteuid();
  // Someone other than root leaves the file as it is, whoever owns the directory.
  Fd file = Create(dir + "/ordinary");
  ASSERT_GE(file.get(), 0);
  EXPECT_TRUE(GiveToDirectoryOwner(file.get(), dir, me == 0 ? 1000 : me));
  EXPECT_EQ(StatOf(dir + "/ordinary").st_uid, me);
  if (me != 0) GTEST_SKIP() << "only root can give a file away";

  // Root in a directory of root's: the file stays root's.
  Fd own = Create(dir + "/own");
  EXPECT_TRUE(GiveToDirectoryOwner(own.get(), dir));
  EXPECT_EQ(StatOf(dir + "/own").st_uid, 0u);

  // Root in another user's directory: owner and group become the directory's.
  const std::string users = dir + "/users";
  ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
  ASSERT_EQ(::chown(users.c_str(), kNobody, 1234), 0);
  Fd given = Create(users + "/given");
  EXPECT_TRUE(GiveToDirectoryOwner(given.get(), users));
  EXPECT_EQ(StatOf(users + "/given").st_uid, kNobody);
  EXPECT_EQ(StatOf(users + "/given").st_gid, 1234u);

  // A missing directory is the stat's errno.
  const auto missing = GiveToDirectoryOwner(given.get(), dir + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

// Directories that root makes in a user's home go to that user, level by
// level, so that the user's next run can use them.
TEST(GiveToDirectoryOwnerTest, MakeDirectoriesAsRootGivesEachLevelToItsParentsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  testing::ScratchDir scratch;
  const std::string home = scratch.path() + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  ASSERT_TRUE(MakeDirectories(home + "/.config/dral", 0700));
  EXPECT_EQ(StatOf(home + "/.config").st_uid, kNobody);
  EXPECT_EQ(StatOf(home + "/.config/dral").st_uid, kNobody);
  EXPECT_EQ(StatOf(home + "/.config/dral").st_gid, kNobody);
  // Under root's own directory, root's.
  ASSERT_TRUE(MakeDirectories(scratch.path() + "/a/b", 0700));
  EXPECT_EQ(StatOf(scratch.path() + "/a/b").st_uid, 0u);
}

}  // namespace
}  // namespace dral::base
