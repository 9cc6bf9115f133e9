// Kills `update` with SIGKILL at many moments spread over its run and checks
// that the configuration file is always whole: byte for byte either the old
// text or the new one. A later update, also one with nothing to write, leaves
// no temporary file behind. A file written in place is killed at every one of
// its system calls in turn, held there by ptrace; the next `status` finds it
// whole or makes it whole.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test/support/e2e.h"

namespace {

// A configuration in the host tool's layout, large enough (about 300 KB) that
// writing it takes a noticeable share of the run.
std::string BigConfig(const std::string& opt_in) {
  std::string text = "# shared client configuration\ncontexts:\n";
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    text += "    - name: ctx-" + n + "  # context " + n + "\n";
    text += "      contextType: tarnwell\n";
    text += "      globalOpts:\n";
    text += "          endpoint: https://e" + n + ".example.com\n";
    text += "          auth:\n";
    text += "              userName: user" + n + "\n";
    text += "              accessToken: token-" + n + "-secret\n";
    text += "              permissions: [read, write]\n";
    text += "      additionalMetadata: {project: \"p" + n + "\"}\n";
  }
  text += "cli:\n    ceipOptIn: \"" + opt_in + "\"\n    telemetry:\n        source: /tmp/usage.db\n";
  return text;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Starts `telemetry cua update <flag>` and kills it after `delay`; returns
// once the child is gone.
void RunAndKill(const std::string& config, const std::string& flag, std::chrono::microseconds delay) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string env_config = "DRAL_CONFIG=" + config;
    const char* argv[] = {TELEMETRY_BIN, "cli-usage-analytics", "update", flag.c_str(), nullptr};
    const char* envp[] = {env_config.c_str(), "HOME=/nonexistent", nullptr};
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execve(TELEMETRY_BIN, const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(127);
  }
  usleep(static_cast<useconds_t>(delay.count()));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// The 200 kills are split into shards, cases that run side by side, each on
// a file of its own.
constexpr int kShards = 10;
constexpr int kRunsPerShard = 20;

class KilledUpdateTest : public ::testing::TestWithParam<int> {};

TEST_P(KilledUpdateTest, LeavesOldOrNewFile) {
  e2e::ScratchDir dir;
  const std::string config = dir.path() + "/config.yaml";
  const e2e::Env env{{"DRAL_CONFIG", config}, {"HOME", dir.path()}};

  // The two texts the file may hold, as update itself writes them (an update
  // to the value already stored writes nothing, so flip it once first).
  e2e::WriteFile(config, BigConfig("false"));
  ASSERT_EQ(e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", "--opt-in"}, env).exit_code, 0);
  ASSERT_EQ(e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", "--opt-out"}, env).exit_code, 0);
  const std::string opted_out = e2e::ReadFile(config);
  ASSERT_EQ(e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", "--opt-in"}, env).exit_code, 0);
  const std::string opted_in = e2e::ReadFile(config);
  ASSERT_NE(opted_in, opted_out);
  ASSERT_NE(opted_in.find("token-1499-secret"), std::string::npos);

  // How long one update takes here, so that the kills spread over all of it:
  // the slowest of a few, since the machine's load varies while the shards
  // run side by side.
  std::chrono::microseconds one_run{0};
  for (int i = 0; i < 6; ++i) {
    const auto start = std::chrono::steady_clock::now();
    e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", i % 2 ? "--opt-in" : "--opt-out"}, env);
    one_run = std::max(one_run,
                       std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }

  // The moments of the kills: 200 even slices of two such runs, a seeded
  // point in each, the shard taking every kShards-th slice. So every shard
  // kills early, midway and late in the run, and at no moment twice; in
  // increasing order, so that a shard's last runs finish (about half of its
  // kills come after the end) and each one flips the file (the parity of
  // `run` alternates the flag).
  int unchanged = 0, changed = 0;
  std::mt19937 random(12345 + GetParam());
  const int64_t slice = one_run.count() * 2 / (kShards * kRunsPerShard);
  ASSERT_GT(slice, 0);
  std::uniform_int_distribution<int64_t> within(0, slice - 1);
  for (int run = 0; run < kRunsPerShard; ++run) {
    const std::string before = e2e::ReadFile(config);
    const bool opt_in = run % 2 == 0;
    const int64_t delay = (int64_t{run} * kShards + GetParam()) * slice + within(random);
    RunAndKill(config, opt_in ? "--opt-in" : "--opt-out", std::chrono::microseconds(delay));
    const std::string after = e2e::ReadFile(config);
    const std::string& wanted = opt_in ? opted_in : opted_out;
    ASSERT_TRUE(after == before || after == wanted)
        << "run " << run << ": the file is neither the old nor the new text (" << after.size() << " bytes)";
    (after == wanted && after != before ? changed : unchanged)++;
  }
  // The kills landed both before and after the new text took its place.
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(changed, 0);

  // A kill between creating the temporary file and the rename leaves that
  // file behind; the next update removes it, whether or not it has anything
  // to write. Whether the last kill above left one is chance, so one is put
  // in place for each kind of update.
  const std::string leftover = dir.path() + "/.config.yaml.tmp";
  for (const bool writes : {false, true}) {
    SCOPED_TRACE(writes ? "an update that writes" : "an update with nothing to write");
    const std::string before = e2e::ReadFile(config);
    const bool now_in = before == opted_in;
    const bool opt_in = writes ? !now_in : now_in;
    e2e::WriteFile(leftover, opted_in.substr(0, opted_in.size() / 2));
    ASSERT_EQ(e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", opt_in ? "--opt-in" : "--opt-out"}, env)
                  .exit_code,
              0);
    EXPECT_EQ(e2e::ReadFile(config), opt_in ? opted_in : opted_out);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{".dral.lock", "config.yaml"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, KilledUpdateTest, ::testing::Range(0, kShards));

constexpr uid_t kNobody = 65534;

// How a run under the tracer ended.
enum class Traced { kKilled, kFinished, kNotTraceable };

// The file that descriptor `fd` of process `pid` names, or "". Sets
// `hidden` when the process keeps its descriptors from us: the program makes
// itself undumpable, and then only a privileged tracer may look.
std::string FileOfDescriptor(pid_t pid, uint64_t fd, bool& hidden) {
  if (fd > 1 << 20) return "";
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  if (n < 0 && errno == EACCES) hidden = true;
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// Runs `telemetry cli-usage-analytics update <flag>` under ptrace and kills
// it as it enters its `kill_at`-th system call (from 0), counted from the
// first one on a descriptor of `config` (that is, once it starts reading the
// configuration). Every call before it has completed; none after it starts.
Traced RunAndKillAtCall(const std::string& config, const std::string& home, const std::string& flag, int kill_at,
                        bool as_nobody) {
  const pid_t pid = fork();
  if (pid < 0) return Traced::kNotTraceable;
  if (pid == 0) {
    const std::string env_config = "DRAL_CONFIG=" + config;
    const std::string env_home = "HOME=" + home;
    const char* argv[] = {TELEMETRY_BIN, "cli-usage-analytics", "update", flag.c_str(), nullptr};
    // A leak check at exit would trace the process itself, which a traced
    // process cannot allow.
    const char* envp[] = {env_config.c_str(), env_home.c_str(), "ASAN_OPTIONS=detect_leaks=0", nullptr};
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execve(TELEMETRY_BIN, const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) return Traced::kNotTraceable;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  int counted = -1;  // until the first call on the configuration
  bool hidden = false;
  for (;;) {
    if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) {
      return counted < 0 && hidden ? Traced::kNotTraceable : Traced::kFinished;
    }
    int deliver = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        if (counted < 0 && FileOfDescriptor(pid, info.entry.args[0], hidden) == config) counted = 0;
        if (counted >= 0 && counted++ == kill_at) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          return Traced::kKilled;
        }
      }
    } else if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      deliver = WSTOPSIG(status);  // a signal of its own: passed on
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
  }
}

// The recovery copies in the directories, with their modes.
std::vector<std::pair<std::string, mode_t>> RecoveryCopies(const std::vector<std::string>& dirs) {
  std::vector<std::pair<std::string, mode_t>> copies;
  for (const std::string& dir : dirs) {
    for (const std::string& name : ListDir(dir)) {
      struct stat st;
      if (name.starts_with(".dral.recovery-") && lstat((dir + "/" + name).c_str(), &st) == 0) {
        copies.emplace_back(dir + "/" + name, st.st_mode & 07777);
      }
    }
  }
  return copies;
}

// A file is written in place when it has a second hard link, or when its
// directory is another user's (the recovery copy then goes to HOME). Killed
// at each of its system calls in turn, the update leaves the old text, the
// new one, or a torn one beside a private recovery copy; the next `status`
// then reads the old or the new text, says which, and leaves the file whole
// and the copy gone. Both ways: a shorter new text (the file is cut last)
// and a longer one (the room is reserved first).
constexpr const char* kHead =
    "contexts:\n"
    "    - name: work\n"
    "      contextType: tarnwell\n"
    "      globalOpts:\n"
    "          auth:\n"
    "              refresh_token: refresh-secret\n"
    "cli:\n"
    "    ceipOptIn: ";
const std::string kConfigOptedIn = std::string(kHead) + "\"true\"\n";
const std::string kConfigOptedOut = std::string(kHead) + "\"false\"\n";

struct InPlaceCase {
  const char* name;
  bool directory_of_root;  // else a hard link; only root can set this up, and it runs the program as nobody
  const char* flag;
  std::string before;
  std::string after;
};

// Each case a test of its own, so that they run side by side.
class KilledWriteInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(KilledWriteInPlaceTest, IsMadeWholeByTheNextRead) {
  const InPlaceCase& c = GetParam();
  if (c.directory_of_root && geteuid() != 0) GTEST_SKIP() << "only root can give the directory to another user";
  e2e::ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
  const std::string config_dir = home + "/.config/dral";
  const std::string config = config_dir + "/config.yaml";
  const auto set_up = [&] {
    std::filesystem::remove_all(home);
    e2e::WriteFile(config, c.before);
    e2e::WriteFile(config_dir + "/.dral.lock", "");
    if (!c.directory_of_root) {
      std::filesystem::create_hard_link(config, home + "/config-backup.yaml");
      return;
    }
    for (const std::string& path : {home, home + "/.config", config, config_dir + "/.dral.lock"}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    ASSERT_EQ(chmod(config_dir.c_str(), 0755), 0);  // root's, and only root may write it
  };
  const auto status = [&] {
    const std::vector<std::string> args = {"cli-usage-analytics", "status"};
    const e2e::Env env = {{"DRAL_CONFIG", config}, {"HOME", home}};
    if (!c.directory_of_root) return e2e::RunProgram(TELEMETRY_BIN, args, env);
    std::vector<std::string> wrapped = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", TELEMETRY_BIN};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return e2e::RunProgram("/usr/bin/setpriv", wrapped, env);
  };
  int killed = 0, torn = 0, with_copy = 0;
  for (int kill_at = 0;; ++kill_at) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at));
    set_up();
    const Traced traced = RunAndKillAtCall(config, home, c.flag, kill_at, c.directory_of_root);
    if (traced == Traced::kNotTraceable) {
      GTEST_SKIP() << "the program cannot be traced here, or hides its descriptors from an unprivileged tracer";
    }
    const std::string left = e2e::ReadFile(config);
    const auto copies = RecoveryCopies({config_dir, home});
    for (const auto& [path, mode] : copies) EXPECT_EQ(mode, 0600u) << path;
    with_copy += copies.empty() ? 0 : 1;
    if (left != c.before && left != c.after) {
      ++torn;
      EXPECT_EQ(copies.size(), 1u) << "a torn file without its recovery copy";
    }

    const e2e::Run read = status();
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const std::string now = e2e::ReadFile(config);
    ASSERT_TRUE(now == c.before || now == c.after) << "neither the old nor the new text: " << now;
    if (!c.directory_of_root) {
      EXPECT_EQ(e2e::ReadFile(home + "/config-backup.yaml"), now);
    }
    EXPECT_EQ(read.out, now == kConfigOptedIn ? e2e::kOptedIn : e2e::kOptedOut);
    EXPECT_TRUE(RecoveryCopies({config_dir, home}).empty());
    if (traced == Traced::kFinished) {
      EXPECT_EQ(now, c.after);
      break;
    }
    ++killed;
    ASSERT_LT(kill_at, 10000) << "the update never finishes";
  }
  // The kills landed at every stage: before the copy, while it held the
  // old text, and (the shorter text, before the cut) over a torn file.
  EXPECT_GT(killed, 0);
  EXPECT_GT(with_copy, 0);
  if (c.after.size() < c.before.size()) {
    EXPECT_GT(torn, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledWriteInPlaceTest,
    ::testing::Values(InPlaceCase{"HardLinkShorter", false, "--opt-in", kConfigOptedOut, kConfigOptedIn},
                      InPlaceCase{"HardLinkLonger", false, "--opt-out", kConfigOptedIn, kConfigOptedOut},
                      InPlaceCase{"DirectoryOfRootShorter", true, "--opt-in", kConfigOptedOut, kConfigOptedIn},
                      InPlaceCase{"DirectoryOfRootLonger", true, "--opt-out", kConfigOptedIn, kConfigOptedOut}),
    [](const ::testing::TestParamInfo<InPlaceCase>& param) { return std::string(param.param.name); });

}  // namespace
