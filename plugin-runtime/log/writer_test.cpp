#include "plugin-runtime/log/writer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/log/internal/file_level.h"

namespace dral::logging {
namespace {

namespace fs = std::filesystem;

using base::testing::ReadFile;

unsigned Mode(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A fresh writer whose terminal goes into strings, and a scratch directory
// for its files.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::ResetMaxLogFileLevelForTesting();
    writer_->SetStdout([this](std::string_view s) { out_ += s; });
    writer_->SetStderr([this](std::string_view s) { err_ += s; });
  }
  void TearDown() override { internal::ResetMaxLogFileLevelForTesting(); }

  base::testing::ScratchDir scratch_;  // removed once the writer is gone
  std::unique_ptr<Writer> writer_ = NewWriter();
  const fs::path dir_ = scratch_.path();
  std::string out_;
  std::string err_;
};

struct RouteCase {
  const char* name;
  const char* type;
  bool enabled;
  bool quiet;
  bool timestamp;
  std::string out;
  std::string err;
  size_t count;
};

class TerminalRouting : public WriterTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(TerminalRouting, ChoosesStreamAndForm) {
  const RouteCase& c = GetParam();
  writer_->QuietMode(c.quiet);
  writer_->ShowTimestamp(c.timestamp);
  EXPECT_EQ(writer_->Write("H ", "text\n", c.enabled, 0, c.type), c.count);
  EXPECT_EQ(out_, c.out);
  EXPECT_EQ(err_, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalRouting,
    ::testing::Values(RouteCase{"OutputToStdout", "OUTPUT", true, false, false, "text\n", "", 5},
                      RouteCase{"InfoToStderr", "INFO", true, false, false, "", "text\n", 5},
                      RouteCase{"UnknownTypeToStderr", "output", true, false, false, "", "text\n", 5},
                      RouteCase{"TimestampOnStderrLines", "ERROR", true, false, true, "", "H text\n", 7},
                      RouteCase{"NoTimestampOnOutput", "OUTPUT", true, false, true, "text\n", "", 5},
                      RouteCase{"NotEnabledStillCounts", "INFO", false, false, true, "", "", 7},
                      RouteCase{"QuietStillCounts", "OUTPUT", true, true, false, "", "", 5}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WriterTest, FilesTakeFullLinesWhateverQuietEnabledAndTimestampSay) {
  const fs::path log = dir_ / "log.txt";
  const fs::path audit = dir_ / "audit.txt";
  writer_->SetFile(log.string());
  writer_->SetAuditLog(audit.string());
  writer_->QuietMode(true);
  writer_->Write("H1 ", "one\n", false, 0, "INFO");
  writer_->QuietMode(false);
  writer_->Write("H2 ", "two\n", false, 4, "OUTPUT");
  EXPECT_EQ(ReadFile(log), "H1 one\nH2 two\n");
  EXPECT_EQ(ReadFile(audit), "H1 one\nH2 two\n");
  EXPECT_EQ(out_ + err_, "");
}

TEST_F(WriterTest, LevelLimitsOfLogAndAuditFiles) {
  const fs::path log = dir_ / "log.txt";
  const fs::path audit = dir_ / "audit.txt";
  writer_->SetFile(log.string());
  writer_->SetAuditLog(audit.string());
  const auto write = [&](int32_t level) { writer_->Write("", std::to_string(level) + ",", true, level, "INFO"); };

  write(4);
  write(5);
  writer_->SetVerbosity(2);  // never lowers the limit
  write(4);
  // The limit is shared: raising it through another writer counts here too.
  NewWriter()->SetVerbosity(5);
  write(5);
  write(9);
  writer_->SetVerbosity(9);
  write(9);
  write(10);
  EXPECT_EQ(ReadFile(log), "4,4,5,9,");
  EXPECT_EQ(ReadFile(audit), "4,5,4,5,");
  EXPECT_EQ(internal::MaxLogFileLevel(), 9);
}

TEST_F(WriterTest, CreatesPrivateDirectoriesAndAppendsToAPrivateFile) {
  const fs::path nested = dir_ / "a" / "b";
  const fs::path log = nested / "log.txt";
  writer_->SetFile(log.string());
  writer_->Write("", "first\n", true, 0, "INFO");
  writer_->Write("", "second\n", true, 0, "INFO");
  EXPECT_EQ(ReadFile(log), "first\nsecond\n");
  EXPECT_EQ(Mode(dir_ / "a"), 0700u);
  EXPECT_EQ(Mode(nested), 0700u);
  EXPECT_EQ(Mode(log) & 0077u, 0u);  // owner only, whatever the umask
}

TEST_F(WriterTest, KeepsWhatTheFileAlreadyHolds) {
  const fs::path log = dir_ / "log.txt";
  std::ofstream(log) << "old\n";
  writer_->SetFile(log.string());
  writer_->Write("", "new\n", true, 0, "INFO");
  EXPECT_EQ(ReadFile(log), "old\nnew\n");
}

TEST_F(WriterTest, SameFileAsLogAndAuditGetsTheLineTwice) {
  const fs::path both = dir_ / "both.txt";
  writer_->SetFile(both.string());
  writer_->SetAuditLog(both.string());
  writer_->Write("H ", "x\n", true, 1, "WARN");
  EXPECT_EQ(ReadFile(both), "H x\nH x\n");
}

TEST_F(WriterTest, AcceptsWhenTerminalOpenOrAFileIsSet) {
  EXPECT_TRUE(writer_->Accepts(true));
  EXPECT_FALSE(writer_->Accepts(false));
  writer_->QuietMode(true);
  EXPECT_FALSE(writer_->Accepts(true));
  writer_->SetAuditLog((dir_ / "audit").string());
  EXPECT_TRUE(writer_->Accepts(false));
  writer_->SetAuditLog("");
  writer_->SetFile((dir_ / "log").string());
  EXPECT_TRUE(writer_->Accepts(false));
}

// Failures end the process with status 1 after a message on the error
// stream, also in quiet mode and for lines the terminal would not show.
using WriterDeathTest = WriterTest;

TEST_F(WriterDeathTest, DirectoryThatCannotBeCreated) {
  std::ofstream(dir_ / "file") << "";
  const fs::path blocked = dir_ / "file" / "sub";
  EXPECT_EXIT(
      {
        writer_->SetStderr(nullptr);
        writer_->QuietMode(true);
        writer_->SetAuditLog((blocked / "audit.log").string());
        writer_->Write("", "x\n", false, 0, "INFO");
      },
      ::testing::ExitedWithCode(1), "^Unable to create log directory: " + blocked.string() + "$");
}

TEST_F(WriterDeathTest, FileThatCannotBeOpened) {
  fs::create_directory(dir_ / "taken");
  const std::string path = (dir_ / "taken").string();
  EXPECT_EXIT(
      {
        writer_->SetStderr(nullptr);
        writer_->SetFile(path);
        writer_->Write("", "x\n", true, 0, "INFO");
      },
      ::testing::ExitedWithCode(1), "^open " + path + ": Is a directory$");
}

TEST_F(WriterDeathTest, WriteThatFails) {
  const std::string path = (dir_ / "limited.log").string();
  std::ofstream(path) << std::string(4096, '.');
  EXPECT_EXIT(
      {
        writer_->SetStderr(nullptr);
        writer_->SetFile(path);
        // No file of this process may grow past 4096 bytes, which the log
        // file already holds (the death test's own capture of standard
        // error stays far below).
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writer_->Write("", "x\n", true, 0, "INFO");
      },
      ::testing::ExitedWithCode(1), "^write " + path + ": File too large$");
}

// Where only the user or root can write the directory, the path is opened as
// given: a link is followed (the link stays), a device or a pipe is written to.
TEST_F(WriterTest, OpensThePathAsGivenInADirectoryOfTheUsersOwn) {
  const fs::path log = dir_ / "cli.log";
  const fs::path rotated = dir_ / "cli.log.1";

  std::ofstream(rotated) << "old\n";
  fs::create_symlink(rotated, log);
  writer_->SetFile(log.string());
  writer_->Write("", "through a link\n", true, 0, "INFO");
  EXPECT_EQ(ReadFile(rotated), "old\nthrough a link\n");
  EXPECT_TRUE(fs::is_symlink(log));

  fs::remove(log);
  fs::create_symlink(dir_ / "created.log", log);
  writer_->Write("", "through a dangling link\n", true, 0, "INFO");
  EXPECT_EQ(ReadFile(dir_ / "created.log"), "through a dangling link\n");

  fs::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  writer_->Write("", "through a pipe\n", true, 0, "INFO");
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 15);
  EXPECT_STREQ(got, "through a pipe\n");
  ::close(reader);

  // /dev belongs to root: the device takes the line like a file.
  writer_->SetFile("/dev/null");
  writer_->SetAuditLog("/dev/null");
  writer_->Write("", "discarded\n", false, 0, "INFO");
}

// In a directory others may write, a new file is the user's own and an
// existing regular file of the user's own is appended to.
TEST_F(WriterTest, WritesItsOwnFileInADirectoryOthersMayWrite) {
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path in_tmp = fs::path("/tmp") / fs::path(dir_).filename().concat(".log");
  const struct {
    const char* name;
    fs::path path;
  } cases[] = {{"a scratch directory of mode 1777", shared / "cli.log"}, {"/tmp", in_tmp}};
  for (const auto& c : cases) {
    fs::remove(c.path);
    writer_->SetFile(c.path.string());
    writer_->Write("", "one\n", true, 0, "INFO");
    writer_->Write("", "two\n", true, 0, "INFO");
    EXPECT_EQ(ReadFile(c.path), "one\ntwo\n") << c.name;
    EXPECT_EQ(Mode(c.path) & 0077u, 0u) << c.name;
    fs::remove(c.path);
  }

  if (::geteuid() == 0) {
    // Root runs: a directory of another user is one others may write; a new
    // file there is root's own and fine.
    const fs::path theirs = dir_ / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    writer_->SetFile((theirs / "cli.log").string());
    writer_->Write("", "root's\n", true, 0, "INFO");
    EXPECT_EQ(ReadFile(theirs / "cli.log"), "root's\n");
  }
}

// In a directory others may write, a name that someone could have planted
// ends the process before anything is written through it: a final link, a
// pipe (with or without a reader; never waited on) and a file of another
// user.
TEST_F(WriterDeathTest, RefusesWhatOthersMayHavePlantedInTheirDirectory) {
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path elsewhere = dir_ / "elsewhere";
  std::ofstream(elsewhere) << "kept\n";
  const fs::path path = shared / "cli.log";
  int reader = -1;  // the reading end of a pipe planted with a reader
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string message;  // after the path
    bool as_root_only = false;
  };
  const Case cases[] = {
      {"a link to a file", [&] { fs::create_symlink(elsewhere, path); }, ": not a regular file"},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "created", path); }, ": not a regular file"},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", path); }, ": not a regular file"},
      {"a pipe without reader", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }, ": not a regular file"},
      {"a pipe with a reader",
       [&] {
         ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
         reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       },
       ": not a regular file"},
      {"a file of another user",
       [&] {
         std::ofstream(path) << "theirs\n";
         ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       ": owned by another user", true},
  };
  for (const Case& c : cases) {
    if (c.as_root_only && ::geteuid() != 0) continue;
    fs::remove(path);
    c.make();
    EXPECT_EXIT(
        {
          ::alarm(20);  // a wait on the pipe ends the child with SIGALRM, not with status 1
          writer_->SetStderr(nullptr);
          writer_->QuietMode(true);
          writer_->SetFile(path.string());
          writer_->Write("", "x\n", false, 0, "INFO");
        },
        ::testing::ExitedWithCode(1), "^open " + path.string() + c.message + "$")
        << c.name;
    if (reader >= 0) {
      char got;
      EXPECT_EQ(::read(reader, &got, 1), 0) << c.name;  // end of input: nothing came through
      ::close(reader);
      reader = -1;
    }
  }
  EXPECT_EQ(ReadFile(elsewhere), "kept\n");
  EXPECT_FALSE(fs::exists(dir_ / "created"));
  if (::geteuid() == 0) {
    EXPECT_EQ(ReadFile(path), "theirs\n");
  }
}

TEST_F(WriterDeathTest, FailureMessageGoesToTheReplacementErrorStream) {
  fs::create_directory(dir_ / "taken");
  EXPECT_EXIT(
      {
        writer_->SetStderr([](std::string_view s) { std::fprintf(stderr, "replaced:%.*s", int(s.size()), s.data()); });
        writer_->SetFile((dir_ / "taken").string());
        writer_->Write("", "x\n", true, 0, "INFO");
      },
      ::testing::ExitedWithCode(1), "^replaced:open ");
}

}  // namespace
}  // namespace dral::logging
