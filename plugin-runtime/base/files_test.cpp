#include "plugin-runtime/base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace dral::base {
namespace {

using testing::ScratchDir;

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

// The text read, nullopt for a missing file, "<error>" for a failure.
std::optional<std::string> Read(const std::string& path, size_t limit) {
  auto text = ReadRegularFile(path, limit);
  if (!text) return "<error>";
  return *text;
}

TEST_F(FilesTest, ReadRegularFileMissingEmptyLimitedAndNotRegular) {
  const std::string dir = dir_;
  EXPECT_EQ(Read(dir + "/none", 10), std::optional<std::string>());
  WriteWholeFile(dir + "/empty", "");
  EXPECT_EQ(Read(dir + "/empty", 10), std::optional<std::string>(""));
  WriteWholeFile(dir + "/big", std::string(100, 'x'));
  EXPECT_EQ(Read(dir + "/big", 1000), std::optional<std::string>(std::string(100, 'x')));
  // Only limit + 1 bytes are read: enough to know the file is too large.
  EXPECT_EQ(Read(dir + "/big", 10), std::optional<std::string>(std::string(11, 'x')));
  auto directory = ReadRegularFile(dir, 10);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "read " + dir + ": not a regular file");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadRegularFile(dir + "/fifo", 10).has_value());  // and does not hang
}

TEST_F(FilesTest, ReadRegularFileGrowsPastTheSizeItWasToldAndNamesErrors) {
  // /proc files report size 0 and still have content.
  auto status = ReadRegularFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value()) << status.error();
  ASSERT_TRUE(status->has_value());
  EXPECT_NE((*status)->find("Pid:"), std::string::npos);

  WriteWholeFile(dir_ + "/file", "x");
  auto through = ReadRegularFile(dir_ + "/file/x", 10);
  ASSERT_FALSE(through.has_value());
  EXPECT_EQ(through.error(), "open " + dir_ + "/file/x: Not a directory");
}

TEST_F(FilesTest, MakeDirectoriesCreatesParentsWithTheMode) {
  const mode_t old = ::umask(022);
  const std::string dir = dir_;
  ASSERT_TRUE(MakeDirectories(dir + "/a/b/c", 0755).has_value());
  EXPECT_EQ(ModeOf(dir + "/a"), 0755u);
  EXPECT_EQ(ModeOf(dir + "/a/b/c"), 0755u);
  EXPECT_TRUE(MakeDirectories(dir + "/a/b", 0700).has_value());  // exists: fine, unchanged
  EXPECT_EQ(ModeOf(dir + "/a/b"), 0755u);
  ::umask(old);
  WriteWholeFile(dir + "/file", "");
  EXPECT_FALSE(MakeDirectories(dir + "/file/sub", 0755).has_value());
}

TEST_F(FilesTest, MakeDirectoriesCases) {
  WriteWholeFile(dir_ + "/file", "");
  fs::create_directory(dir_ + "/real");
  fs::create_symlink(dir_ + "/real", dir_ + "/link");
  fs::create_symlink(dir_ + "/missing", dir_ + "/dangling");
  struct Case {
    const char* name;
    std::string dir;
    std::string error;  // "" when the directory is there afterwards
  };
  const Case cases[] = {
      {"nested", dir_ + "/x/y/z", ""},
      {"trailing slashes", dir_ + "/t/u//", ""},
      {"doubled slashes", dir_ + "//d//e", ""},
      {"an existing directory", dir_ + "/real", ""},
      {"a link to a directory", dir_ + "/link", ""},
      {"below a link to a directory", dir_ + "/link/below", ""},
      {"over an existing file", dir_ + "/file", "mkdir " + dir_ + "/file: Not a directory"},
      {"below an existing file", dir_ + "/file/sub/deeper", "mkdir " + dir_ + "/file: Not a directory"},
      {"over a dangling link", dir_ + "/dangling", "mkdir " + dir_ + "/dangling: File exists"},
      {"the empty path", "", ""},
  };
  for (const Case& c : cases) {
    auto made = MakeDirectories(c.dir, 0700);
    if (c.error.empty()) {
      EXPECT_TRUE(made.has_value()) << c.name << ": " << made.error();
      if (!c.dir.empty()) {
        EXPECT_TRUE(fs::is_directory(c.dir)) << c.name;
      }
    } else {
      ASSERT_FALSE(made.has_value()) << c.name;
      EXPECT_EQ(made.error(), c.error) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));  // nothing made through the dangling link
}

TEST_F(FilesTest, MakeDirectoriesRelativeToTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto made = MakeDirectories("rel/a/b", 0700);
  fs::current_path(before);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(fs::is_directory(dir_ + "/rel/a/b"));
}

TEST_F(FilesTest, WriteAllWritesEverythingToAFile) {
  Fd file(::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(file.get(), 0);
  const std::string text(300000, 'q');
  ASSERT_TRUE(WriteAll(file.get(), text).has_value());
  ASSERT_TRUE(WriteAll(file.get(), "").has_value());
  ASSERT_EQ(file.Close(), 0);
  std::ifstream in(dir_ + "/out", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(FilesTest, WriteAllReportsTheErrno) {
  Fd read_only(::open((dir_ + "/ro").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(read_only.get(), 0);
  auto bad = WriteAll(read_only.get(), "x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), EBADF);

  // A pipe whose reader is gone: EPIPE (with SIGPIPE ignored, as a writer
  // that handles the error would have it).
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd reader(ends[0]), writer(ends[1]);
  reader.Close();
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  auto broken = WriteAll(writer.get(), "x");
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), EPIPE);
}

void OnAlarm(int) {}

// A signal that arrives while a write to a full pipe waits ends that write
// early: with some bytes taken it returns a short count, with none it fails
// with EINTR. A timer fires every millisecond while a slow reader drains the
// pipe, so both happen many times; every byte still arrives, once, in order.
TEST_F(FilesTest, WriteAllContinuesAfterShortAndInterruptedWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd reader(ends[0]), writer(ends[1]);
  std::string text(4 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);

  std::string received;
  std::thread drain([&] {
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
      if (received.size() % (256 << 10) < sizeof buffer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  struct sigaction alarm {
  }, old{};
  alarm.sa_handler = OnAlarm;  // no SA_RESTART: the blocked write returns
  ::sigaction(SIGALRM, &alarm, &old);
  itimerval every_ms{{0, 1000}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &every_ms, nullptr);
  auto written = WriteAll(writer.get(), text);
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);

  writer.Close();
  drain.join();
  ASSERT_TRUE(written.has_value()) << std::strerror(written.error());
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

}  // namespace
}  // namespace dral::base

namespace dral::base {
namespace {

// Whether the directory holds anything besides the names given.
bool OnlyThese(const std::string& dir, std::initializer_list<std::string> names) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++count;
    if (std::find(names.begin(), names.end(), entry.path().filename().string()) == names.end()) return false;
  }
  return count == names.size();
}

TEST_F(FilesTest, ReadAllReadsFromTheStartUpToTheLimitAndKeepsTheOffset) {
  WriteWholeFile(dir_ + "/text", "0123456789");
  Fd file(::open((dir_ + "/text").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);
  ASSERT_EQ(::lseek(file.get(), 4, SEEK_SET), 4);
  EXPECT_EQ(ReadAll(file.get(), 100).value(), "0123456789");
  // limit + 1 bytes: enough to tell that the file is too large.
  EXPECT_EQ(ReadAll(file.get(), 3).value(), "0123");
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 4);
  EXPECT_EQ(ReadAll(-1, 10).error(), EBADF);
}

TEST_F(FilesTest, WriteAllAtWritesOverWhatIsThere) {
  WriteWholeFile(dir_ + "/text", "0123456789");
  Fd file(::open((dir_ + "/text").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(WriteAllAt(file.get(), "ab", 3).has_value());
  ASSERT_TRUE(WriteAllAt(file.get(), "XYZ", 9).has_value());
  EXPECT_EQ(ReadAll(file.get(), 100).value(), "012ab5678XYZ");
  EXPECT_EQ(WriteAllAt(-1, "x", 0).error(), EBADF);
}

// What stands at the name goes, a link included (its target keeps its
// bytes); the new file has the mode asked for, and no temporary file stays.
TEST_F(FilesTest, ReplaceFileReplacesTheNameItselfAndLeavesNothingElse) {
  WriteWholeFile(dir_ + "/elsewhere", "theirs");
  fs::create_symlink(dir_ + "/elsewhere", dir_ + "/page");
  const mode_t mask = ::umask(022);
  ReplaceOptions policy;
  policy.durability = Durability::kNone;
  policy.mode = 0666;
  policy.new_owner = NewOwner::kCreator;
  auto replaced = ReplaceFile(dir_ + "/page", "new", policy);
  ::umask(mask);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().Operation();
  EXPECT_FALSE(fs::is_symlink(dir_ + "/page"));
  EXPECT_EQ(testing::ReadFile(dir_ + "/page"), "new");
  EXPECT_EQ(ModeOf(dir_ + "/page"), 0644u);
  EXPECT_EQ(testing::ReadFile(dir_ + "/elsewhere"), "theirs");
  EXPECT_TRUE(OnlyThese(dir_, {"page", "elsewhere"}));
}

TEST_F(FilesTest, ReplaceFileKeepsTheOldFilesModeExactly) {
  ReplaceOptions policy;
  policy.keep = ReplaceOptions::Existing{::geteuid(), ::getegid(), 04640};
  ASSERT_TRUE(ReplaceFile(dir_ + "/cfg", "x", policy).has_value());
  EXPECT_EQ(ModeOf(dir_ + "/cfg"), 04640u);
  EXPECT_TRUE(OnlyThese(dir_, {"cfg"}));
}

// A temporary name chosen by the caller, and a leftover at it: refused
// unless the caller says it is its own, then removed and the write done.
TEST_F(FilesTest, ReplaceFileLeftoverAtTheTemporaryName) {
  WriteWholeFile(dir_ + "/.db.collect.tmp", "killed half-way");
  ReplaceOptions policy;
  policy.temp_name = ".db.collect.tmp";
  auto refused = ReplaceFile(dir_ + "/db.collect.wait", "t\n", policy);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().step, ReplaceFailure::Step::kCreate);
  EXPECT_EQ(refused.error().error, EEXIST);
  EXPECT_EQ(refused.error().path, dir_ + "/.db.collect.tmp");
  EXPECT_EQ(std::string(refused.error().Operation()), "open");
  EXPECT_EQ(testing::ReadFile(dir_ + "/.db.collect.tmp"), "killed half-way");

  policy.remove_leftover = true;
  ASSERT_TRUE(ReplaceFile(dir_ + "/db.collect.wait", "t\n", policy).has_value());
  EXPECT_EQ(testing::ReadFile(dir_ + "/db.collect.wait"), "t\n");
  EXPECT_TRUE(OnlyThese(dir_, {"db.collect.wait"}));
}

// A failure at the last step leaves the target as it was and no temporary
// file: here the name is a directory, which a file cannot be renamed over.
TEST_F(FilesTest, ReplaceFileFailureLeavesTheTargetAndNoTemporaryFile) {
  fs::create_directory(dir_ + "/page");
  auto failed = ReplaceFile(dir_ + "/page", "new", ReplaceOptions{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().step, ReplaceFailure::Step::kRename);
  EXPECT_EQ(failed.error().error, EISDIR);
  EXPECT_EQ(std::string(failed.error().Operation()), "rename");
  EXPECT_TRUE(fs::is_directory(dir_ + "/page"));
  EXPECT_TRUE(OnlyThese(dir_, {"page"}));

  // No directory to make the temporary file in.
  auto nowhere = ReplaceFile(dir_ + "/missing/page", "new", ReplaceOptions{});
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().step, ReplaceFailure::Step::kCreate);
  EXPECT_EQ(nowhere.error().error, ENOENT);
}

}  // namespace
}  // namespace dral::base
