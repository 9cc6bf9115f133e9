// Kills `update` with SIGKILL at many moments spread over its run and checks
// that the configuration file is always whole: byte for byte either the old
// text or the new one. A later update, also one with nothing to write, leaves
// no temporary file behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

TEST(ConfigCrashTest, KilledUpdateLeavesOldOrNewFile) {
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

  // How long one update takes here, so that the kills spread over all of it.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) {
    e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", i % 2 ? "--opt-in" : "--opt-out"}, env);
  }
  const auto one_run = std::chrono::duration_cast<std::chrono::microseconds>(
      (std::chrono::steady_clock::now() - start) / 6);

  int unchanged = 0, changed = 0;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int64_t> spread(0, one_run.count() * 12 / 10);
  for (int run = 0; run < 200; ++run) {
    const std::string before = e2e::ReadFile(config);
    const bool opt_in = run % 2 == 0;
    RunAndKill(config, opt_in ? "--opt-in" : "--opt-out", std::chrono::microseconds(spread(random)));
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

}  // namespace
