#include "plugin-runtime/config/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "plugin-runtime/config/internal/lock.h"
#include "plugin-runtime/config/testing/env.h"

namespace dral::config {
namespace {

using namespace std::chrono_literals;
using testing::FreshDir;
using testing::ScopedEnv;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Another holder of the lock, on its own descriptor (as another process).
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~OtherHolder() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(FileLockTest, CreatesMissingDirectoriesAndAnEmptyLockFile) {
  const mode_t old = ::umask(022);
  const std::string dir = FreshDir("lock_dirs");
  const std::string path = dir + "/a/b/.dral.lock";
  {
    auto lock = internal::getFileLockWithTimeOut(path, 10s);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_TRUE(lock->Unlock().has_value());
  }
  ::umask(old);
  EXPECT_EQ(ModeOf(dir + "/a"), 0700u);
  EXPECT_EQ(ModeOf(dir + "/a/b"), 0700u);
  EXPECT_EQ(ModeOf(path), 0750u);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileLockTest, TimesOutWhileAnotherHolderKeepsIt) {
  const std::string path = FreshDir("lock_timeout") + "/.dral.lock";
  OtherHolder other(path);
  auto lock = internal::getFileLockWithTimeOut(path, 20ms);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message(), "timeout waiting for lock");
  // The one failure of the lock that callers act on, told by its kind.
  EXPECT_EQ(lock.error().kind(), errors::Kind::kBusy);

  // The abandoned waiter gets the lock once the holder lets go and drops it
  // again at once, so a later acquisition succeeds.
  other.Release();
  auto later = internal::getFileLockWithTimeOut(path, 60s);
  ASSERT_TRUE(later.has_value()) << later.error().message();
}

TEST(FileLockTest, WaitsForTheHolderToLetGo) {
  const std::string path = FreshDir("lock_wait") + "/.dral.lock";
  OtherHolder other(path);
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(50ms);
    released = true;
    other.Release();
  });
  auto lock = internal::getFileLockWithTimeOut(path, 60s);
  EXPECT_TRUE(released.load());
  ASSERT_TRUE(lock.has_value()) << lock.error().message();
  holder.join();
}

TEST(FileLockTest, ReportsAnUnopenableLockFile) {
  const std::string dir = FreshDir("lock_unopenable");
  testing::WriteFile(dir + "/file", "");
  auto lock = internal::getFileLockWithTimeOut(dir + "/file/.dral.lock", 1s);
  ASSERT_FALSE(lock.has_value());
  EXPECT_NE(lock.error().message().find("Not a directory"), std::string::npos) << lock.error().message();
}

// Only a regular file serves as the lock file: a pipe is not waited on, a
// link is not followed (nothing is created where it points), and the
// refusal comes at once, whatever the time-out.
TEST(FileLockTest, RefusesWhatIsNoRegularFile) {
  namespace fs = std::filesystem;
  const std::string dir = FreshDir("lock_not_regular");
  const std::string path = dir + "/.dral.lock";
  testing::WriteFile(dir + "/elsewhere", "");
  const struct {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to a file", [&] { fs::create_symlink(dir + "/elsewhere", path); }, "not a regular file"},
      {"a dangling link", [&] { fs::create_symlink(dir + "/created", path); }, "not a regular file"},
      {"a directory", [&] { fs::create_directory(path); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    fs::remove_all(path);
    c.make();
    const auto started = std::chrono::steady_clock::now();
    auto lock = internal::getFileLockWithTimeOut(path, 600s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
    ASSERT_FALSE(lock.has_value()) << c.name;
    EXPECT_EQ(lock.error().message(), "open " + path + ": " + c.reason) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir + "/created"));
}

TEST(ConfigLockTest, SecondAcquisitionInTheProcessWaitsForRelease) {
  const std::string dir = FreshDir("lock_process");
  ScopedEnv home("HOME", dir);
  ScopedEnv override("DRAL_CONFIG", dir + "/cfg.yaml");

  AcquireDralConfigLock();
  std::atomic<bool> first_released{false};
  std::atomic<bool> second_held{false};
  std::thread second([&] {
    ConfigLock lock;
    EXPECT_TRUE(first_released.load());
    second_held = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_held.load());
  first_released = true;
  ReleaseDralConfigLock();
  second.join();
  EXPECT_TRUE(second_held.load());
}

TEST(ConfigLockTest, ReleaseWithoutHoldingDoesNothing) {
  const std::string dir = FreshDir("lock_release");
  ScopedEnv home("HOME", dir);
  ScopedEnv override("DRAL_CONFIG", dir + "/cfg.yaml");
  ReleaseDralConfigLock();
  AcquireDralConfigLock();
  ReleaseDralConfigLock();
  ReleaseDralConfigLock();  // released once only
  ConfigLock again;         // and the lock is free to take
}

// Each acquisition finds the lock beside the configuration file of its own
// environment: a caller with another HOME (a later in-process test) neither
// locks the earlier HOME's file nor brings back its removed directory.
TEST(ConfigLockTest, PathFollowsTheEnvironmentOfEachAcquisition) {
  const std::string first = FreshDir("lock_first_home");
  const std::string second = FreshDir("lock_second_home");
  ScopedEnv unset("DRAL_CONFIG", std::nullopt);
  {
    ScopedEnv home("HOME", first);
    ConfigLock lock;
  }
  EXPECT_TRUE(std::filesystem::exists(first + "/.config/dral/.dral.lock"));
  std::filesystem::remove_all(first);
  {
    ScopedEnv home("HOME", second);
    ConfigLock lock;
  }
  EXPECT_TRUE(std::filesystem::exists(second + "/.config/dral/.dral.lock"));
  EXPECT_FALSE(std::filesystem::exists(first));
  {
    ScopedEnv home("HOME", second);
    ScopedEnv override("DRAL_CONFIG", second + "/elsewhere/cfg.yaml");
    ConfigLock lock;
  }
  EXPECT_TRUE(std::filesystem::exists(second + "/elsewhere/.dral.lock"));
}

// The fatal stops run in a fresh copy of the test binary, so that a stop
// ends that copy and not the test binary.
class ConfigLockDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Both acquisitions stop on these failures: the one bounded by a deadline
// too, whose deadline bounds only the wait for another holder.
const struct {
  const char* name;
  void (*acquire)();
} kAcquisitions[] = {
    {"without deadline", [] { AcquireDralConfigLock(); }},
    {"with a deadline", [] { (void)AcquireDralConfigLockUntil(deadline::Deadline::After(10s)); }},
};

TEST_F(ConfigLockDeathTest, MissingHomeStopsEvenWithOverride) {
  for (const auto& acquisition : kAcquisitions) {
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
      EXPECT_EXIT(
          {
            ScopedEnv env;
            env.Set("HOME", home ? std::optional<std::string>(home) : std::nullopt);
            env.Set("DRAL_CONFIG", "/tmp/unused/cfg.yaml");
            acquisition.acquire();
          },
          ::testing::ExitedWithCode(2),
          "^cannot get config path while acquiring lock on dral config file, reason: could not locate local dral "
          "dir: \\$HOME is not defined\n$")
          << acquisition.name << (home ? ", HOME empty" : ", HOME unset");
    }
  }
}

TEST_F(ConfigLockDeathTest, UnopenableLockFileStops) {
  // /dev/null is no directory: the lock file below it cannot be opened.
  for (const auto& acquisition : kAcquisitions) {
    EXPECT_EXIT(
        {
          ScopedEnv env;
          env.Set("HOME", "/nonexistent");
          env.Set("DRAL_CONFIG", "/dev/null/cfg.yaml");
          acquisition.acquire();
        },
        ::testing::ExitedWithCode(2),
        "^cannot acquire lock for dral config file, reason: open /dev/null/.dral.lock: Not a directory\n$")
        << acquisition.name;
  }
}

// With a deadline, a lock that another holder keeps is an error once the
// deadline has passed, not a stop. In a fresh process, for the same reason
// as the stops.
TEST_F(ConfigLockDeathTest, HeldLockIsAnErrorAtTheDeadline) {
  const std::string dir = FreshDir("lock_deadline");
  EXPECT_EXIT(
      {
        ScopedEnv env;
        env.Set("HOME", dir);
        env.Set("DRAL_CONFIG", dir + "/cfg.yaml");
        OtherHolder other(dir + "/.dral.lock");
        const errors::Status taken = AcquireDralConfigLockUntil(deadline::Deadline::After(50ms));
        std::fprintf(stderr, "%s\n", taken ? "taken" : taken.error().message().c_str());
        std::_Exit(taken ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^cannot acquire lock for dral config file: timeout waiting for lock\n$");
}

}  // namespace
}  // namespace dral::config
