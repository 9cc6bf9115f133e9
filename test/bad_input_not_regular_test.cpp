// Names that are no regular file, end to end: where the configuration, a
// usage database, a lock file or a docs page belongs, a pipe, a device, a
// directory or a link is neither followed nor waited on; the run ends at once
// with its failure, or replaces the name, and nothing else changes.
#include <gtest/gtest.h>

#include "test/support/bad_input_fixture.h"

namespace e2e::bad_input {
namespace {

using namespace std::string_literals;

// Something other than a regular file where the configuration file belongs
// reads as an empty configuration (a pipe is not waited on, a device not
// read); the update refuses to replace it.
TEST_F(BadInputTest, ConfigurationPathIsNoRegularFile) {
  RecordOneOperation(DbPath());
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a directory",
       [&](const std::string& path) {
         std::filesystem::create_directories(path);
         e2e::WriteFile(path + "/inside", ConfigText("true", DbPath()));
       }},
      {"a named pipe",
       [](const std::string& path) {
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"a link to /dev/zero",
       [](const std::string& path) {
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         std::filesystem::create_symlink("/dev/zero", path);
       }},
  };
  const struct {
    std::vector<std::string> args;
    const char* message;
    const char* logged;
  } commands[] = {
      {{"status"}, kStatusFailed, "[x] failed to get CEIP flag: ceipOptIn not found\n"},
      // Whether the update gives up on reading or on writing, it fails.
      {{"update", "--opt-in"}, kToggleFailed, "[x] fail to set CEIP flag: "},
      {{"collect", "-t", "20"}, kCollectConfigFailed, "[x] Failed to get CEIP flag: ceipOptIn not found\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(ConfigPath());
    c.make(ConfigPath());
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    for (const auto& command : commands) {
      const std::string context = std::string(c.name) + ", " + command.args[0];
      ExpectFailure(Telemetry(command.args, {}, std::chrono::seconds(15)), command.args[0], command.message, context);
      std::vector<std::string> verbose = command.args;
      verbose.insert(verbose.end(), {"--verbose", "4"});
      const e2e::Run run = Telemetry(verbose, {}, std::chrono::seconds(15));
      EXPECT_NE(run.err.find(command.logged), std::string::npos) << context << "\n" << run.err;
    }
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
    EXPECT_EQ(Connections(), connections) << c.name;
  }
}

// A device named as the database: the drain refuses it before it makes its
// lock file, so nothing is created beside it, not even by root, who may
// write in /dev.
TEST_F(BadInputTest, DeviceAsTheDatabaseGetsNoLockFile) {
  const std::string lock = "/dev/null.collect.lock";
  if (e2e::Exists(lock)) GTEST_SKIP() << lock << " is there already (left by an earlier program); remove it";
  WriteConfig(ConfigText("true", "/dev/null"));
  const size_t connections = Connections();
  ExpectFailure(Telemetry({"collect", "-q"}), "collect", kConnectFailed, "quiet");
  const e2e::Run verbose = Telemetry({"collect", "--verbose", "4"});
  EXPECT_EQ(verbose.exit_code, 1);
  EXPECT_NE(verbose.err.find("[x] failed to open database: /dev/null: not a regular file\n"), std::string::npos)
      << verbose.err;
  EXPECT_EQ(Connections(), connections);
  const bool created = e2e::Exists(lock);
  EXPECT_FALSE(created);
  if (created) std::filesystem::remove(lock);
}

// Something other than a regular file where the configuration lock belongs:
// every command that takes the lock stops at once with the lock failure
// instead of waiting on a pipe, collect too (its deadline bounds only the
// wait for another holder), and nothing is created or locked where a link
// points.
TEST_F(BadInputTest, LockPathIsNoRegularFile) {
  RecordOneOperation(DbPath());
  WriteConfig(ConfigText("true", DbPath()));
  const std::string lock = home_.path() + "/.config/dral/.dral.lock";
  const std::string theirs = home_.path() + "/theirs";
  e2e::WriteFile(theirs, "someone else's\n");
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a link to a file", [&] { std::filesystem::create_symlink(theirs, lock); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(home_.path() + "/created", lock); }},
  };
  const std::vector<std::string> commands[] = {{"collect", "-t", "2"}, {"status"}, {"update", "--opt-out"}};
  for (const auto& c : cases) {
    std::filesystem::remove(lock);
    c.make();
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    for (const auto& args : commands) {
      const std::string context = std::string(c.name) + ", " + args[0];
      const Timed timed = Time([&] { return Telemetry(args, {}, std::chrono::seconds(20)); });
      EXPECT_LT(timed.took, std::chrono::seconds(10)) << context;
      EXPECT_FALSE(timed.run.timed_out) << context;
      EXPECT_EQ(timed.run.out, "") << context;
      EXPECT_EQ(timed.run.exit_code, 2) << context;
      EXPECT_EQ(timed.run.err,
                "cannot acquire lock for dral config file, reason: open " + lock + ": not a regular file\n")
          << context;
    }
    EXPECT_EQ(Connections(), connections) << c.name;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
  }
  EXPECT_FALSE(e2e::Exists(home_.path() + "/created"));
  EXPECT_EQ(UsageDb(DbPath()).Count(), 1u);
}

// The same as a user without privileges, for whom the program also runs as a
// process that other processes of the user cannot inspect: the pipe still
// fails at once, and with the lock file in place the command works.
TEST_F(BadInputTest, LockPathIsNoRegularFileForAnUnprivilegedUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  constexpr uid_t kNobody = 65534;
  WriteConfig(ConfigText("true", DbPath()));
  const std::string lock = home_.path() + "/.config/dral/.dral.lock";
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
  const auto status = [&] {
    return e2e::RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", TELEMETRY_BIN, "cli-usage-analytics", "status"}, Env(), "",
        std::chrono::seconds(20));
  };
  const Timed timed = Time(status);
  EXPECT_LT(timed.took, std::chrono::seconds(10));
  EXPECT_EQ(timed.run.exit_code, 2);
  EXPECT_EQ(timed.run.err, "cannot acquire lock for dral config file, reason: open " + lock + ": not a regular file\n");

  std::filesystem::remove(lock);
  ExpectSuccess(status(), kOptedIn, "with the lock file made anew");
  struct stat made;
  ASSERT_EQ(::stat(lock.c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_uid, kNobody);
}

// generate-docs replaces whatever stands at a page's name with a regular
// file holding the page: a link planted there is replaced, not followed (the
// file it points to keeps its bytes, a dangling one creates nothing), and a
// pipe is replaced without being waited on.
TEST_F(BadInputTest, DocsPagesReplaceLinksAndPipes) {
  const std::string dir = home_.path() + "/docs";
  const std::string outside = home_.path() + "/outside.md";
  const std::string clean = home_.path() + "/clean";
  std::filesystem::create_directory(clean);
  const e2e::Run reference = e2e::RunProgram(TELEMETRY_BIN, {"generate-docs", "-d", clean}, Env());
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(clean)) {
    pages.push_back(entry.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  const struct {
    const char* name;
    const char* page;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a named pipe", "dral_telemetry.md", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a file", "dral.md", [&](const std::string& p) { std::filesystem::create_symlink(outside, p); }},
      {"a dangling link", "dral.md",
       [&](const std::string& p) { std::filesystem::create_symlink(home_.path() + "/created.md", p); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    e2e::WriteFile(outside, "mine\n");
    const std::string page = dir + "/" + c.page;
    c.make(page);
    const Timed timed = Time([&] {
      return e2e::RunProgram(TELEMETRY_BIN, {"generate-docs", "-d", dir}, Env(), "", std::chrono::seconds(20));
    });
    EXPECT_LT(timed.took, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(timed.run.exit_code, 0) << c.name;
    EXPECT_EQ(timed.run.out, "") << c.name;
    EXPECT_EQ(timed.run.err, "") << c.name;
    struct stat found;
    ASSERT_EQ(::lstat(page.c_str(), &found), 0) << c.name;
    EXPECT_TRUE(S_ISREG(found.st_mode)) << c.name;
    EXPECT_EQ(e2e::ReadFile(page), e2e::ReadFile(clean + "/" + c.page)) << c.name;
    EXPECT_EQ(e2e::ReadFile(outside), "mine\n") << c.name;
    EXPECT_FALSE(e2e::Exists(home_.path() + "/created.md")) << c.name;
    std::vector<std::string> written;  // the same pages, no temporary file left
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      written.push_back(entry.path().filename().string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, pages) << c.name;
  }
}

// A generate-docs killed between writing and renaming a page leaves
// ".<page>.<pid>.tmp" behind. The next run removes those of its pages whose
// process is gone, and keeps those of a run still at work and every other
// name.
TEST_F(BadInputTest, DocsRunRemovesTheLeftoversOfEndedRuns) {
  const std::string dir = home_.path() + "/docs";
  std::filesystem::create_directory(dir);
  // No process has the id pid_max; this test's own process is alive.
  const std::string ended = std::to_string(std::stol(e2e::ReadFile("/proc/sys/kernel/pid_max")));
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> removed = {".dral.md." + ended + ".tmp", ".dral_telemetry.md." + ended + ".tmp"};
  const std::vector<std::string> kept = {".dral.md." + alive + ".tmp", ".notes.md." + ended + ".tmp",
                                         ".dral.md.x" + ended + ".tmp", ".dral.md..tmp", "dral.md." + ended + ".tmp"};
  for (const std::string& name : removed) e2e::WriteFile(dir + "/" + name, "half a pa");
  for (const std::string& name : kept) e2e::WriteFile(dir + "/" + name, "half a pa");

  const e2e::Run run = e2e::RunProgram(TELEMETRY_BIN, {"generate-docs", "-d", dir}, Env());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  for (const std::string& name : removed) EXPECT_FALSE(e2e::Exists(dir + "/" + name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(e2e::ReadFile(dir + "/" + name), "half a pa") << name;
  EXPECT_TRUE(e2e::Exists(dir + "/dral.md"));
}

}  // namespace
}  // namespace e2e::bad_input
