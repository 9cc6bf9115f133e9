#include "plugin-runtime/config/internal/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugin-runtime/config/testing/env.h"

namespace dral::config::internal {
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
  ASSERT_TRUE(SaveFile(dir + "/new.yaml", "a: 1\n", {dir}).has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/new.yaml"), "a: 1\n");
  EXPECT_EQ(ModeOf(dir + "/new.yaml"), 0600u);

  WriteFile(dir + "/shared.yaml", "old\n");
  ::chmod((dir + "/shared.yaml").c_str(), 0644);
  ASSERT_TRUE(SaveFile(dir + "/shared.yaml", "new\n", {dir}).has_value());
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
  ASSERT_TRUE(SaveFile(dir + "/links/two", "new\n", {dir}).has_value());
  EXPECT_TRUE(fs::is_symlink(dir + "/links/two"));
  EXPECT_TRUE(fs::is_symlink(dir + "/links/one"));
  EXPECT_EQ(ReadWholeFile(dir + "/real/cfg.yaml"), "new\n");

  // A dangling link: its target is created.
  fs::create_symlink("../real/later.yaml", dir + "/links/dangling");
  ASSERT_TRUE(SaveFile(dir + "/links/dangling", "made\n", {dir}).has_value());
  EXPECT_TRUE(fs::is_symlink(dir + "/links/dangling"));
  EXPECT_EQ(ReadWholeFile(dir + "/real/later.yaml"), "made\n");

  // A loop is an error.
  fs::create_symlink("loop", dir + "/links/loop");
  EXPECT_FALSE(SaveFile(dir + "/links/loop", "x", {dir}).has_value());
}

TEST(SaveFileTest, FailuresLeaveEverythingAsItWas) {
  const std::string dir = FreshDir("replace_failures");
  fs::create_directories(dir + "/adir");
  auto refused = SaveFile(dir + "/adir", "x", {dir});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "write " + dir + "/adir: not a regular file");
  EXPECT_TRUE(fs::is_directory(dir + "/adir"));

  auto missing_dir = SaveFile(dir + "/nowhere/cfg.yaml", "x", {dir});
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_NE(missing_dir.error().message().find("No such file or directory"), std::string::npos);

  EXPECT_FALSE(SaveFile("", "x", {dir}).has_value());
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

  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "new\n", {dir}).has_value());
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
  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "first\n", {dir}).has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), "first\n");
  EXPECT_EQ(ModeOf(dir + "/cfg.yaml"), 0600u);
  ::umask(old);

  const ino_t inode = StatOf(dir + "/cfg.yaml").st_ino;
  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "second\n", {dir}).has_value());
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

  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "new\n", {dir}).has_value());
  const struct stat after = StatOf(dir + "/cfg.yaml");
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), "new\n");
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
}

// The name of the recovery copy of a file, as a write in place makes it.
std::string RecoveryNameOf(const std::string& path) {
  const struct stat st = StatOf(path);
  return ".dral.recovery-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// A write in place keeps the old text somewhere first; with nowhere to keep
// it, the file is not touched at all.
TEST(SaveFileTest, InPlaceWriteWithoutARecoveryCopyChangesNothing) {
  const std::string dir = FreshDir("save_no_recovery");
  const std::string old_text = "auth:\n    refresh_token: secret\ncli:\n    ceipOptIn: \"false\"\n";
  WriteFile(dir + "/cfg.yaml", old_text);
  fs::create_hard_link(dir + "/cfg.yaml", dir + "/other-name");
  WriteFile(dir + "/a-file", "not a directory\n");
  const std::vector<std::string> places = {dir + "/missing", dir + "/a-file"};
  const ino_t inode = StatOf(dir + "/cfg.yaml").st_ino;

  auto saved = SaveFile(dir + "/cfg.yaml", "cli:\n    ceipOptIn: \"true\"\n", places);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(
      saved.error().message().starts_with("write " + dir + "/cfg.yaml in place: no recovery copy could be made"))
      << saved.error().message();
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), old_text);
  EXPECT_EQ(StatOf(dir + "/cfg.yaml").st_ino, inode);
  EXPECT_EQ(EntriesIn(dir), 3u);
}

// A name taken in the first place (here by a directory) sends the copy to
// the next one; once the write is done, no copy is left anywhere.
TEST(SaveFileTest, RecoveryCopyGoesWhereItCanAndIsRemovedAfterwards) {
  const std::string dir = FreshDir("save_recovery_places");
  WriteFile(dir + "/cfg.yaml", "old, longer than the new text\n");
  fs::create_hard_link(dir + "/cfg.yaml", dir + "/other-name");
  fs::create_directories(dir + "/first");
  fs::create_directories(dir + "/second");
  fs::create_directories(dir + "/first/" + RecoveryNameOf(dir + "/cfg.yaml"));

  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", "new\n", {dir + "/first", dir + "/second"}).has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/other-name"), "new\n");
  EXPECT_EQ(EntriesIn(dir + "/first"), 1u);  // the blocker only
  EXPECT_TRUE(fs::is_empty(dir + "/second"));

  // Longer than before: the room is reserved, then the text written.
  const std::string longer(10000, 'x');
  ASSERT_TRUE(SaveFile(dir + "/cfg.yaml", longer, {dir + "/second"}).has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/other-name"), longer);
  EXPECT_TRUE(fs::is_empty(dir + "/second"));
}

// What a killed write in place leaves: the file in some state, and the
// recovery copy. The next read puts the old text back where the file holds a
// mix of the two texts, and otherwise leaves the file as it is; the copy
// goes in every case, except where it is not one to trust.
TEST(RecoverInterruptedSaveTest, PutsTheOldTextBackOnlyOverAMix) {
  const std::string old_text = "auth:\n    refresh_token: secret\ncli:\n    ceipOptIn: \"false\"\n";
  const std::string new_text = "auth:\n    refresh_token: secret\ncli:\n    ceipOptIn: \"true\"\n";
  const std::string longer = old_text + "# a comment at the end\n";
  const std::string copy_of_old_to_new = "dral-config-recovery " + std::to_string(old_text.size()) + " " +
                                         std::to_string(new_text.size()) + "\n" + old_text + new_text;
  const std::string copy_of_old_to_longer = "dral-config-recovery " + std::to_string(old_text.size()) + " " +
                                            std::to_string(longer.size()) + "\n" + old_text + longer;
  const struct {
    const char* name;
    std::string copy;
    std::string file;      // when killed
    std::string expected;  // after the read
    bool copy_removed;
  } cases[] = {
      {"shorter text written, not yet cut", copy_of_old_to_new, new_text + "\n", old_text, true},
      {"longer text half written", copy_of_old_to_longer, longer.substr(0, old_text.size() + 5), old_text, true},
      {"longer text half written over the old", copy_of_old_to_longer, longer.substr(0, 10) + old_text.substr(10),
       old_text, true},
      {"new text whole", copy_of_old_to_new, new_text, new_text, true},
      {"old text untouched", copy_of_old_to_new, old_text, old_text, true},
      {"written since by someone else", copy_of_old_to_new, "cli: {}\n", "cli: {}\n", true},
      {"copy cut short: the file was never touched", copy_of_old_to_new.substr(0, 70), new_text + "\n", new_text + "\n",
       true},
      {"copy with a header that is not ours", "something else 1 2\nab", new_text + "\n", new_text + "\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = FreshDir("recover_mix");
    WriteFile(dir + "/cfg.yaml", c.file);
    fs::create_directories(dir + "/own");
    const std::string copy = dir + "/own/" + RecoveryNameOf(dir + "/cfg.yaml");
    WriteFile(copy, c.copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);  // as SaveFile leaves it
    ASSERT_TRUE(RecoverInterruptedSave(dir + "/cfg.yaml", {dir + "/missing", dir + "/own"}).has_value());
    EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), c.expected);
    EXPECT_EQ(fs::exists(copy), !c.copy_removed);
  }
}

// Only a regular file of the user's own is a recovery copy: a link planted
// at the name, or (for a privileged run) a file of someone else, is never
// acted on.
TEST(RecoverInterruptedSaveTest, CopyNotOfOurOwnIsIgnored) {
  const std::string old_text = "cli:\n    ceipOptIn: \"false\"\n";
  const std::string torn = "cli:\n    ceipOptIn: \"true\"\"\n";
  const std::string copy_text = "dral-config-recovery " + std::to_string(old_text.size()) + " 27\n" + old_text +
                                "cli:\n    ceipOptIn: \"true\"\n";
  const std::string dir = FreshDir("recover_not_ours");
  WriteFile(dir + "/cfg.yaml", torn);
  WriteFile(dir + "/elsewhere", copy_text);
  fs::create_directories(dir + "/own");
  const std::string name = RecoveryNameOf(dir + "/cfg.yaml");
  fs::create_symlink("../elsewhere", dir + "/own/" + name);
  std::vector<std::string> places = {dir + "/own"};
  if (::geteuid() == 0) {
    fs::create_directories(dir + "/other");
    WriteFile(dir + "/other/" + name, copy_text);
    ASSERT_EQ(::chown((dir + "/other/" + name).c_str(), 65534, 65534), 0);
    places.push_back(dir + "/other");
  }
  ASSERT_TRUE(RecoverInterruptedSave(dir + "/cfg.yaml", places).has_value());
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), torn);
  EXPECT_TRUE(fs::is_symlink(dir + "/own/" + name));
  if (::geteuid() == 0) {
    EXPECT_TRUE(fs::exists(dir + "/other/" + name));
  }
}

// A copy counts only as SaveFile leaves it: in a directory that neither
// group nor others may write, a regular file of the user's own, mode 0600,
// one name, no larger than twice the configuration's limit. Anything else at
// the name, planted by another user (a file of the user's they may write,
// hard-linked to the name in a directory they may write) or not, is neither
// obeyed nor removed.
TEST(RecoverInterruptedSaveTest, OnlyACopyAsSaveFileLeavesItIsTrusted) {
  const std::string old_text = "cli:\n    ceipOptIn: \"false\"\n";
  const std::string new_text = "cli:\n    ceipOptIn: \"true\"\n";
  const std::string torn = new_text + "\n";  // the shorter text written, not yet cut
  const std::string copy_text = "dral-config-recovery " + std::to_string(old_text.size()) + " " +
                                std::to_string(new_text.size()) + "\n" + old_text + new_text;
  const struct {
    const char* name;
    mode_t dir_mode;
    std::function<void(const std::string& copy, const std::string& dir)> make;
    bool trusted;
  } cases[] = {
      {"as SaveFile leaves it", 0700, [](const std::string&, const std::string&) {}, true},
      {"in a directory others may write", 01777, [](const std::string&, const std::string&) {}, false},
      {"in a directory the group may write", 0770, [](const std::string&, const std::string&) {}, false},
      {"readable by others", 0700, [](const std::string& c, const std::string&) { ::chmod(c.c_str(), 0644); }, false},
      {"with another name", 0700,
       [](const std::string& c, const std::string& d) { fs::create_hard_link(c, d + "/second-name"); }, false},
      {"larger than twice the limit", 0700,
       [](const std::string& c, const std::string&) { ASSERT_EQ(::truncate(c.c_str(), (off_t{64} << 20) + 65), 0); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = FreshDir("recover_trust");
    WriteFile(dir + "/cfg.yaml", torn);
    const std::string own = dir + "/own";
    fs::create_directories(own);
    const std::string copy = own + "/" + RecoveryNameOf(dir + "/cfg.yaml");
    WriteFile(copy, copy_text);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    c.make(copy, own);
    ASSERT_EQ(::chmod(own.c_str(), c.dir_mode), 0);
    ASSERT_TRUE(RecoverInterruptedSave(dir + "/cfg.yaml", {own}).has_value());
    EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), c.trusted ? old_text : torn);
    EXPECT_EQ(fs::exists(copy), !c.trusted);
  }
}

// Nor is a copy made where it could not be trusted: with only a directory
// that others may write, the write in place is refused and changes nothing.
TEST(SaveFileTest, NoRecoveryCopyInADirectoryOthersMayWrite) {
  const std::string dir = FreshDir("save_shared_recovery");
  const std::string old_text = "cli:\n    ceipOptIn: \"false\"\n";
  WriteFile(dir + "/cfg.yaml", old_text);
  fs::create_hard_link(dir + "/cfg.yaml", dir + "/other-name");
  fs::create_directories(dir + "/shared");
  ASSERT_EQ(::chmod((dir + "/shared").c_str(), 01777), 0);
  auto saved = SaveFile(dir + "/cfg.yaml", "cli:\n    ceipOptIn: \"true\"\n", {dir + "/shared"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(), "write " + dir +
                                         "/cfg.yaml in place: no recovery copy could be made: no directory of the "
                                         "user's own that only they may write");
  EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), old_text);
  EXPECT_TRUE(fs::is_empty(dir + "/shared"));
}

// Root run with a user's HOME: a copy it makes in the directory of the
// file's owner is theirs, and trusted by both; root trusts no copy of
// another user's for a file of root's.
TEST(RecoverInterruptedSaveTest, RootTrustsOnlyTheFilesOwnerBesideItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  constexpr uid_t kNobody = 65534;
  const std::string old_text = "cli:\n    ceipOptIn: \"false\"\n";
  const std::string new_text = "cli:\n    ceipOptIn: \"true\"\n";
  const std::string copy_text = "dral-config-recovery " + std::to_string(old_text.size()) + " " +
                                std::to_string(new_text.size()) + "\n" + old_text + new_text;
  for (const bool users_file : {true, false}) {
    SCOPED_TRACE(users_file ? "the user's file" : "root's file");
    const std::string dir = FreshDir("recover_root");
    WriteFile(dir + "/cfg.yaml", new_text + "\n");
    if (users_file) {
      ASSERT_EQ(::chown((dir + "/cfg.yaml").c_str(), kNobody, kNobody), 0);
    }
    const std::string users = dir + "/users";
    fs::create_directories(users);
    ASSERT_EQ(::chown(users.c_str(), kNobody, kNobody), 0);
    const std::string copy = users + "/" + RecoveryNameOf(dir + "/cfg.yaml");
    WriteFile(copy, copy_text);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    ASSERT_EQ(::chown(copy.c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(RecoverInterruptedSave(dir + "/cfg.yaml", {users}).has_value());
    EXPECT_EQ(ReadWholeFile(dir + "/cfg.yaml"), users_file ? old_text : new_text + "\n");
    EXPECT_EQ(fs::exists(copy), !users_file);
  }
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
}  // namespace dral::config::internal
