#include "plugin-runtime/log/writer.h"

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

namespace logging {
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

// A log file must be the user's own regular file in a directory that only
// the user can change: a planted link or pipe, a device, or a directory that
// others can write to ends the process before anything is written.
TEST_F(WriterDeathTest, FileThatIsNotTheUsersOwn) {
  const fs::path elsewhere = dir_ / "elsewhere";
  std::ofstream(elsewhere) << "kept\n";
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string message;  // after the path
  } cases[] = {
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }, ": not a regular file"},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir_ / "created", p); },
       ": not a regular file"},
      {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       ": not a regular file"},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       ": not a regular file"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir_ / "cli.log";
    fs::remove(path);
    c.make(path);
    EXPECT_EXIT(
        {
          writer_->SetStderr(nullptr);
          writer_->SetFile(path.string());
          writer_->Write("", "x\n", true, 0, "INFO");
        },
        ::testing::ExitedWithCode(1), "^open " + path.string() + c.message + "$")
        << c.name;
  }
  EXPECT_EQ(ReadFile(elsewhere), "kept\n");
  EXPECT_FALSE(fs::exists(dir_ / "created"));

  EXPECT_EXIT(
      {
        writer_->SetStderr(nullptr);
        writer_->SetAuditLog((shared / "audit.log").string());
        writer_->Write("", "x\n", false, 0, "INFO");
      },
      ::testing::ExitedWithCode(1), "^Unsafe log directory: " + shared.string() + ": writable by others$");
  EXPECT_FALSE(fs::exists(shared / "audit.log"));

  if (::geteuid() == 0) {
    // Root runs: a directory of another user is refused even though root
    // could write there.
    const fs::path theirs = dir_ / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EXIT(
        {
          writer_->SetStderr(nullptr);
          writer_->SetFile((theirs / "cli.log").string());
          writer_->Write("", "x\n", true, 0, "INFO");
        },
        ::testing::ExitedWithCode(1), "^Unsafe log directory: " + theirs.string() + ": owned by another user$");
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
}  // namespace logging
