// End-to-end tests of how `update` writes the configuration file where the
// plain case does not hold: a file its user made read-only, a directory of
// someone else, hard links, a bind-mounted file, what a killed write left,
// a full file system, and standard streams closed when the program starts.
//
// Where permissions matter the program runs as an unprivileged user: the
// suite runs as root in CI, so the test switches to `nobody` with setpriv;
// run by an ordinary user, it runs the program as that user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test/support/e2e.h"

namespace {

namespace fs = std::filesystem;

using e2e::kOptInDone;
constexpr const char* kOptedOut = "# written by the host tool\ncli:\n    ceipOptIn: \"false\" # asked at first run\n";
constexpr const char* kOptedIn = "# written by the host tool\ncli:\n    ceipOptIn: \"true\" # asked at first run\n";

bool Privileged() { return ::geteuid() == 0; }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a test compares to see that a file was not touched at all.
struct FileState {
  std::string text;
  ino_t inode;
  mode_t mode;
  uid_t owner;
  timespec modified;

  static FileState Of(const std::string& path) {
    const struct stat st = StatOf(path);
    return {e2e::ReadFile(path), st.st_ino, st.st_mode & 07777, st.st_uid, st.st_mtim};
  }
  bool operator==(const FileState& o) const {
    return text == o.text && inode == o.inode && mode == o.mode && owner == o.owner &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

class ConfigWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everyone may pass through the scratch directory; HOME belongs to the user.
    ::chmod(scratch_.path().c_str(), 0755);
    fs::create_directories(ConfigDir());
    GiveToUser(home_);
    GiveToUser(home_ + "/.config");
    GiveToUser(ConfigDir());
    // A build inside a directory that only root may enter (a checkout under
    // /root) cannot be run by nobody: the user then runs a copy.
    if (Privileged() && RunAsUser("/bin/sh", {"-c", "test -x \"$0\"", program_}).exit_code != 0) {
      program_ = scratch_.path() + "/telemetry";
      fs::copy_file(TELEMETRY_BIN, program_);
    }
  }

  std::string ConfigDir() const { return home_ + "/.config/dral"; }
  std::string ConfigPath() const { return ConfigDir() + "/config.yaml"; }

  // The user the program runs as: nobody when the tests run as root.
  uid_t UserId() const { return Privileged() ? 65534 : ::geteuid(); }
  gid_t GroupId() const { return Privileged() ? 65534 : ::getegid(); }
  void GiveToUser(const std::string& path) const {
    if (Privileged()) {
      ASSERT_EQ(::lchown(path.c_str(), UserId(), GroupId()), 0) << path;
    }
  }

  // Writes a file owned by the user, with the mode.
  void WriteUserFile(const std::string& path, const std::string& text, mode_t mode) const {
    e2e::WriteFile(path, text);
    GiveToUser(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // Runs the program (or another one) as the user.
  e2e::Run RunAsUser(const std::string& program, const std::vector<std::string>& args) const {
    const e2e::Env env = {{"HOME", home_}};
    if (!Privileged()) return e2e::RunProgram(program, args, env);
    std::vector<std::string> wrapped = {"--reuid=" + std::to_string(UserId()), "--regid=" + std::to_string(GroupId()),
                                        "--clear-groups", "--", program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return e2e::RunProgram("/usr/bin/setpriv", wrapped, env);
  }
  e2e::Run UpdateAsUser(const std::string& flag) const {
    return RunAsUser(program_, {"cli-usage-analytics", "update", flag, "--verbose", "4"});
  }

  e2e::ScratchDir scratch_;
  const std::string home_ = scratch_.path() + "/home";
  std::string program_ = TELEMETRY_BIN;
};

// The user made the file read-only (or the file a link ends at): the same
// user's shell may not append to it, so neither may update replace it.
TEST_F(ConfigWriteTest, ReadOnlyFileIsRefusedAndLeftAlone) {
  const std::string dotfile = home_ + "/dotfiles/dral.yaml";
  const struct {
    const char* name;
    bool through_link;
  } cases[] = {{"the file itself", false}, {"the final target of a link", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ConfigDir());
    fs::remove_all(home_ + "/dotfiles");
    fs::create_directories(ConfigDir());
    GiveToUser(ConfigDir());
    const std::string target = c.through_link ? dotfile : ConfigPath();
    if (c.through_link) {
      fs::create_directories(home_ + "/dotfiles");
      GiveToUser(home_ + "/dotfiles");
      fs::create_symlink("../../dotfiles/dral.yaml", ConfigPath());
      GiveToUser(ConfigPath());
    }
    WriteUserFile(target, kOptedOut, 0444);
    const FileState before = FileState::Of(target);

    // The fixture is what it claims: the user's own shell is refused.
    const e2e::Run append = RunAsUser("/bin/sh", {"-c", "echo x >> \"$0\"", ConfigPath()});
    ASSERT_NE(append.exit_code, 0) << "the user may write the file; the test cannot show a refusal";

    const e2e::Run run = UpdateAsUser("--opt-in");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // The cause is logged at level 4, then the failure is reported.
    EXPECT_TRUE(run.err.starts_with("[x] fail to set CEIP flag: failed to write the config to file: open " + target +
                                    ": Permission denied\nError: fail to toggle CEIP flag\n"))
        << run.err;
    EXPECT_TRUE(FileState::Of(target) == before);
    EXPECT_TRUE(fs::is_symlink(ConfigPath()) == c.through_link);
    EXPECT_EQ(ListDir(ConfigDir()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
    if (c.through_link) {
      EXPECT_EQ(ListDir(home_ + "/dotfiles"), std::vector<std::string>{"dral.yaml"});
    }
  }
}

// The directory belongs to someone else; the file and its lock are the
// user's. No temporary file can be made beside the file, so it is written in
// place, keeping inode, owner and mode.
TEST_F(ConfigWriteTest, DirectoryOfAnotherUserIsWrittenInPlace) {
  if (!Privileged()) GTEST_SKIP() << "only root can give the directory to another user";
  WriteUserFile(ConfigPath(), kOptedOut, 0600);
  WriteUserFile(ConfigDir() + "/.dral.lock", "", 0600);
  ASSERT_EQ(::chown(ConfigDir().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(ConfigDir().c_str(), 0755), 0);
  const FileState before = FileState::Of(ConfigPath());

  const e2e::Run run = UpdateAsUser("--opt-in");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kOptInDone);
  EXPECT_EQ(run.err, "");
  const FileState after = FileState::Of(ConfigPath());
  EXPECT_EQ(after.text, kOptedIn);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.owner, UserId());
  EXPECT_EQ(after.mode, 0600u);
  EXPECT_EQ(ListDir(ConfigDir()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
}

// Both names of a hard-linked file show the update; it stays one file.
TEST_F(ConfigWriteTest, HardLinkedFileStaysOneFile) {
  WriteUserFile(ConfigPath(), kOptedOut, 0640);
  const std::string other = home_ + "/config-backup.yaml";
  fs::create_hard_link(ConfigPath(), other);
  const FileState before = FileState::Of(ConfigPath());

  const e2e::Run run = UpdateAsUser("--opt-in");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kOptInDone);
  const FileState after = FileState::Of(ConfigPath());
  EXPECT_EQ(after.text, kOptedIn);
  EXPECT_EQ(e2e::ReadFile(other), kOptedIn);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(StatOf(other).st_ino, before.inode);
  EXPECT_EQ(StatOf(ConfigPath()).st_nlink, 2u);
  EXPECT_EQ(after.mode, 0640u);
  EXPECT_EQ(after.owner, UserId());
  EXPECT_EQ(ListDir(ConfigDir()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
}

// unshare's arguments for a private mount namespace, as root or (for an
// ordinary user) inside a user namespace of its own.
std::vector<std::string> PrivateMountNamespace() {
  std::vector<std::string> unshare = {"-m", "--propagation", "private"};
  if (!Privileged()) unshare.insert(unshare.begin(), "-r");
  return unshare;
}

// Why this machine refuses such a namespace; empty when it allows one.
std::string RefusedNamespace(std::vector<std::string> unshare) {
  unshare.insert(unshare.end(), {"--", "/bin/true"});
  const e2e::Run allowed = e2e::RunProgram("/usr/bin/unshare", unshare, {});
  if (allowed.exit_code == 0) return "";
  return allowed.err.empty() ? "unshare failed" : allowed.err;
}

// The file is bind-mounted over config.yaml, as containers do. It cannot be
// renamed over, so it is written in place; the file under the mount stays.
TEST_F(ConfigWriteTest, BindMountedFileIsWrittenInPlace) {
  const std::vector<std::string> unshare = PrivateMountNamespace();
  if (const std::string refused = RefusedNamespace(unshare); !refused.empty()) {
    GTEST_SKIP() << "mount namespaces are not allowed here: " << refused;
  }

  const std::string mounted = home_ + "/mounted/config.yaml";
  fs::create_directories(home_ + "/mounted");
  e2e::WriteFile(mounted, kOptedOut);
  ::chmod(mounted.c_str(), 0640);
  e2e::WriteFile(ConfigPath(), "under: the mount\n");
  const FileState before = FileState::Of(mounted);
  const FileState under = FileState::Of(ConfigPath());

  std::vector<std::string> args = unshare;
  args.insert(args.end(), {"--", "/bin/sh", "-c",
                           "mount --bind \"$0\" \"$1\" || exit 77\n"
                           "exec \"$2\" cli-usage-analytics update --opt-in --verbose 4",
                           mounted, ConfigPath(), TELEMETRY_BIN});
  const e2e::Run run = e2e::RunProgram("/usr/bin/unshare", args, {{"HOME", home_}});
  if (run.exit_code == 77) GTEST_SKIP() << "bind mounts are not allowed here: " << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kOptInDone);
  EXPECT_EQ(run.err, "");
  const FileState after = FileState::Of(mounted);
  EXPECT_EQ(after.text, kOptedIn);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, 0640u);
  EXPECT_TRUE(FileState::Of(ConfigPath()) == under);
  EXPECT_EQ(ListDir(ConfigDir()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
}

// A configuration in the host tool's layout with an `auth` section, padded so
// that its opted-in form fills exactly one 4 KiB page: the opted-out form
// needs a byte of a second page.
std::string ConfigWithTokens(const std::string& opt_in) {
  const std::string head =
      "contexts:\n"
      "    - name: work\n"
      "      contextType: tarnwell\n"
      "      globalOpts:\n"
      "          endpoint: https://api.example.com\n"
      "          auth:\n"
      "              userName: ann\n"
      "              accessToken: access-secret\n"
      "              refresh_token: refresh-secret-";
  const std::string tail = "\ncli:\n    ceipOptIn: \"" + opt_in + "\"\n";
  const size_t page = 4096 - std::string("\ncli:\n    ceipOptIn: \"true\"\n").size() - head.size();
  return head + std::string(page, 'r') + tail;
}

// A hard-linked configuration (so it is written in place) on a full file
// system, a small tmpfs in a mount namespace of its own. A write that fails
// leaves the file byte for byte as it was, tokens and all, and no recovery
// copy behind; one that needs no room still goes through.
TEST_F(ConfigWriteTest, FullFileSystemLeavesTheFileWhole) {
  const std::vector<std::string> unshare = PrivateMountNamespace();
  if (const std::string refused = RefusedNamespace(unshare); !refused.empty()) {
    GTEST_SKIP() << "mount namespaces are not allowed here: " << refused;
  }

  const std::string opted_in = ConfigWithTokens("true");
  const std::string opted_out = ConfigWithTokens("false");
  ASSERT_EQ(opted_in.size(), 4096u);
  const struct {
    const char* name;
    bool home_on_full_disk;  // else only the file is, and the copy goes to HOME
    std::string before;
    const char* flag;
    std::string after;
    const char* log;  // the failure as logged, up to the config's path and after it; none when it goes through
    const char* cause;
  } cases[] = {
      {"no room for the recovery copy", true, opted_out, "--opt-in", opted_out,
       "[x] fail to set CEIP flag: failed to write the config to file: write ",
       " in place: no recovery copy could be made: write "},
      {"no room for the longer text", false, opted_in, "--opt-out", opted_in,
       "[x] fail to unset CEIP flag: failed to write the config to file: reserve space for ",
       ": No space left on device\nError: fail to toggle CEIP flag\n"},
      {"the shorter text needs no room", false, opted_out, "--opt-in", opted_in, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScratchDir scratch;
    const std::string disk = scratch.path() + "/disk";
    const std::string outside_home = scratch.path() + "/home";
    fs::create_directories(disk);
    fs::create_directories(outside_home);
    e2e::WriteFile(scratch.path() + "/before.yaml", c.before);
    const std::string home = c.home_on_full_disk ? disk + "/home" : outside_home;
    const std::string config = e2e::ConfigPathIn(disk + "/home");
    // Inside the namespace: the tmpfs, the file and its second name, the
    // rest of the room taken; then the update, and what it left copied out.
    std::vector<std::string> args = unshare;
    args.insert(args.end(),
                {"--", "/bin/sh", "-c",
                 "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 77\n"
                 "mkdir -p \"$(dirname \"$1\")\" && cp \"$5/before.yaml\" \"$1\" && ln \"$1\" \"$0/backup.yaml\"\n"
                 "head -c 1048576 /dev/zero > \"$0/filler\" 2>/dev/null\n"
                 "HOME=\"$3\" DRAL_CONFIG=\"$1\" \"$2\" cli-usage-analytics update \"$4\" --verbose 4\n"
                 "status=$?\n"
                 "cp \"$1\" \"$5/after.yaml\" && cp \"$0/backup.yaml\" \"$5/backup.yaml\"\n"
                 "ls -A \"$(dirname \"$1\")\" \"$3\" \"$3/.config/dral\" > \"$5/listing\" 2>&1\n"
                 "exit $status",
                 disk, config, TELEMETRY_BIN, home, c.flag, scratch.path()});
    const e2e::Run run = e2e::RunProgram("/usr/bin/unshare", args, {});
    if (run.exit_code == 77) GTEST_SKIP() << "tmpfs mounts are not allowed here: " << run.err;
    EXPECT_EQ(e2e::ReadFile(scratch.path() + "/after.yaml"), c.after);
    EXPECT_EQ(e2e::ReadFile(scratch.path() + "/backup.yaml"), c.after);
    if (c.log) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with(c.log + config + c.cause)) << run.err;
      EXPECT_NE(run.err.find(": No space left on device\nError: fail to toggle CEIP flag\n"), std::string::npos)
          << run.err;
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.out, kOptInDone);
      EXPECT_EQ(run.err, "");
    }
    // No recovery copy left, wherever it went.
    EXPECT_EQ(e2e::ReadFile(scratch.path() + "/listing").find(".dral.recovery"), std::string::npos)
        << e2e::ReadFile(scratch.path() + "/listing");
    if (!c.home_on_full_disk) {
      EXPECT_EQ(ListDir(outside_home), std::vector<std::string>{});
    }
  }
}

// A write killed half-way left its temporary file. The next update removes
// it, also when it has nothing to write.
TEST_F(ConfigWriteTest, UpdateRemovesWhatAKilledWriteLeft) {
  const std::string leftover = ConfigDir() + "/.config.yaml.tmp";
  const struct {
    const char* flag;
    bool writes;
  } cases[] = {{"--opt-in", false}, {"--opt-out", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    WriteUserFile(ConfigPath(), kOptedIn, 0600);
    WriteUserFile(leftover, std::string(kOptedOut).substr(0, 30), 0600);
    const FileState before = FileState::Of(ConfigPath());

    const e2e::Run run = UpdateAsUser(c.flag);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const FileState after = FileState::Of(ConfigPath());
    if (c.writes) {
      EXPECT_EQ(after.text, kOptedOut);
      EXPECT_NE(after.inode, before.inode);  // replaced atomically, the usual way
      EXPECT_EQ(after.mode, 0600u);
      EXPECT_EQ(after.owner, UserId());
    } else {
      EXPECT_TRUE(after == before);
    }
    EXPECT_EQ(ListDir(ConfigDir()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
  }
}

// What the program has open on its descriptors, by number, from /proc; empty
// until the child runs the program. Until then it holds the test's own
// descriptors: the kernel has closed them once the new command line shows.
std::map<int, std::string> OpenFiles(pid_t pid) {
  std::map<int, std::string> files;
  const std::string dir = "/proc/" + std::to_string(pid);
  if (!e2e::ReadFile(dir + "/cmdline").starts_with(std::string(TELEMETRY_BIN) + '\0')) return files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir + "/fd", ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec) files[std::stoi(entry.path().filename().string())] = target.string();
  }
  return files;
}

// Started with standard streams closed, as background jobs may be, at the
// highest verbosity. Whatever the program opens must not take a standard
// stream's number, or log lines meant for it would land in that file: while
// the program waits for the lock that the test holds, descriptors 0 to 2 are
// /dev/null and the lock file has a number of its own. Afterwards the
// configuration holds exactly the update.
TEST_F(ConfigWriteTest, ClosedStandardStreams) {
  const std::string lock_path = ConfigDir() + "/.dral.lock";
  const std::set<int> closed_sets[] = {{0, 1, 2}, {1, 2}};
  for (const std::set<int>& closed : closed_sets) {
    SCOPED_TRACE(testing::PrintToString(closed));
    e2e::WriteFile(ConfigPath(), kOptedIn);
    for (const char* flag : {"--opt-out", "--opt-in"}) {
      const int held = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
      std::map<int, std::string> files;
      const auto while_waiting = [&](pid_t pid) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto has_lock = [&] {
          return std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.second == lock_path; });
        };
        while (!has_lock() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          files = OpenFiles(pid);
        }
        ::close(held);  // lets it go on
      };
      const e2e::Run run =
          e2e::RunWithClosedStreams(TELEMETRY_BIN, {"cli-usage-analytics", "update", flag, "--verbose", "9"},
                                    {{"HOME", home_}}, closed, while_waiting);
      ASSERT_EQ(run.exit_code, 0) << flag;
      for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(files[fd], "/dev/null") << flag << " descriptor " << fd;
      EXPECT_EQ(e2e::ReadFile(ConfigPath()), std::string(flag) == "--opt-in" ? kOptedIn : kOptedOut) << flag;
      EXPECT_EQ(ListDir(ConfigDir()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
    }
  }
}

}  // namespace
