#include "plugin-runtime/config/internal/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "plugin-runtime/config/testing/env.h"

namespace config::internal {
namespace {

namespace fs = std::filesystem;
using testing::FreshDir;
using testing::ReadWholeFile;
using testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().filename() != "" ? 1 : 0;
  return n;
}

TEST(SaveFileTest, NewFileIsPrivateAndExistingKeepsItsMode) {
  const mode_t old = ::umask(022);
  const std::string dir = FreshDir("replace_modes");
  ASSERT_TRUE(SaveFile(dir + "/new.yaml", "a: 1\n").has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/new.yaml"), "a: 1\n");
  EXPECT_EQ(ModeOf(dir + "/new.yaml"), 0600u);

  WriteFile(dir + "/shared.yaml", "old\n");
  ::chmod((dir + "/shared.yaml").c_str(), 0644);
  ASSERT_TRUE(SaveFile(dir + "/shared.yaml", "new\n").has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/shared.yaml"), "new\n");
  EXPECT_EQ(ModeOf(dir + "/shared.yaml"), 0644u);
  ::umask(old);
  EXPECT_EQ(EntriesIn(dir), 2u);  // no temporary file left
}

TEST(SaveFileTest, LinksStayAndTheirFinalTargetIsReplaced) {
  const std::string dir = FreshDir("replace_links");
  WriteFile(dir + "/real/cfg.yaml", "old\n");
  fs::create_directories(dir + "/links");
  fs::create_symlink("../real/cfg.yaml", dir + "/links/one");
  fs::create_symlink("one", dir + "/links/two");
  ASSERT_TRUE(SaveFile(dir + "/links/two", "new\n").has_value());
  EXPECT_TRUE(fs::is_symlink(dir + "/links/two"));
  EXPECT_TRUE(fs::is_symlink(dir + "/links/one"));
  EXPECT_EQ(ReadWholeFile(dir + "/real/cfg.yaml"), "new\n");

  // A dangling link: its target is created.
  fs::create_symlink("../real/later.yaml", dir + "/links/dangling");
  ASSERT_TRUE(SaveFile(dir + "/links/dangling", "made\n").has_value());
  EXPECT_TRUE(fs::is_symlink(dir + "/links/dangling"));
  EXPECT_EQ(ReadWholeFile(dir + "/real/later.yaml"), "made\n");

  // A loop is an error.
  fs::create_symlink("loop", dir + "/links/loop");
  EXPECT_FALSE(SaveFile(dir + "/links/loop", "x").has_value());
}

TEST(SaveFileTest, FailuresLeaveEverythingAsItWas) {
  const std::string dir = FreshDir("replace_failures");
  fs::create_directories(dir + "/adir");
  auto refused = SaveFile(dir + "/adir", "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "write " + dir + "/adir: not a regular file");
  EXPECT_TRUE(fs::is_directory(dir + "/adir"));

  auto missing_dir = SaveFile(dir + "/nowhere/cfg.yaml", "x");
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_NE(missing_dir.error().message().find("No such file or directory"), std::string::npos);

  EXPECT_FALSE(SaveFile("", "x").has_value());
  EXPECT_EQ(EntriesIn(dir), 1u);
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(SaveFileTest, HardLinkedFileIsWrittenInPlace) {
  const std::string dir = FreshDir("save_hard_link");
  WriteFile(dir + "/cfg.yaml", "old text, longer than the new one\n");
  ::chmod((dir + "/cfg.yaml").c_str(), 0640);
  fs::create_hard_link(dir + "/cfg.yaml", dir + "/other-name");
  const ino_t inode = StatOf(dir + "/cfg.yaml").st_ino;

  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "new\n").has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), "new\n");  // truncated, not overlaid
  EXPECT_EQ(ReadWholeFile(dir + "/other-name"), "new\n");
  EXPECT_EQ(StatOf(dir + "/cfg.yaml").st_ino, inode);
  EXPECT_EQ(StatOf(dir + "/cfg.yaml").st_nlink, 2u);
  EXPECT_EQ(ModeOf(dir + "/cfg.yaml"), 0640u);
  EXPECT_EQ(EntriesIn(dir), 2u);
}

// A leftover that cannot be removed (here a directory in its place) takes
// the temporary name: the file is written in place rather than not at all.
TEST(SaveFileTest, BlockedTemporaryNameWritesInPlace) {
  const std::string dir = FreshDir("save_blocked_temp");
  fs::create_directories(dir + "/.cfg.yaml.tmp");
  RemoveTempLeftover(dir + "/cfg.yaml");
  ASSERT_TRUE(fs::is_directory(dir + "/.cfg.yaml.tmp"));

  // A missing file is created, 0600 like any new one.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "first\n").has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), "first\n");
  EXPECT_EQ(ModeOf(dir + "/cfg.yaml"), 0600u);
  ::umask(old);

  const ino_t inode = StatOf(dir + "/cfg.yaml").st_ino;
  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "second\n").has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), "second\n");
  EXPECT_EQ(StatOf(dir + "/cfg.yaml").st_ino, inode);
}

TEST(SaveFileTest, AtomicReplacementIsANewInodeWithTheOldOwner) {
  const std::string dir = FreshDir("save_owner");
  WriteFile(dir + "/cfg.yaml", "old\n");
  ::chmod((dir + "/cfg.yaml").c_str(), 0664);
  // Only a privileged test run can hand the file to someone else.
  const bool privileged = ::geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(::chown((dir + "/cfg.yaml").c_str(), 65534, 65534), 0);
  }
  const struct stat before = StatOf(dir + "/cfg.yaml");

  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "new\n").has_value());
  const struct stat after = StatOf(dir + "/cfg.yaml");
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), "new\n");
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
}

TEST(RemoveTempLeftoverTest, RemovesTheLeftoverBesideTheFinalTarget) {
  const std::string dir = FreshDir("leftover");
  WriteFile(dir + "/real/cfg.yaml", "kept\n");
  WriteFile(dir + "/real/.cfg.yaml.tmp", "half a wri");
  WriteFile(dir + "/links/.link.tmp", "not ours to remove");
  fs::create_symlink("../real/cfg.yaml", dir + "/links/link");

  RemoveTempLeftover(dir + "/links/link");
  EXPECT_FALSE(fs::exists(dir + "/real/.cfg.yaml.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/links/.link.tmp"));
  EXPECT_EQ(ReadWholeFile(dir + "/real/cfg.yaml"), "kept\n");

  RemoveTempLeftover(dir + "/real/cfg.yaml");  // nothing left: fine
  RemoveTempLeftover(dir + "/nowhere/cfg.yaml");
}

}  // namespace
}  // namespace config::internal
