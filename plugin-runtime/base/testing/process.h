// process: runs a program as a child process and collects what it printed;
// for tests that run a shell, a tool or the built executable.
//
//   base::testing::Run run = base::testing::RunProgram("/bin/bash", {"-c", "echo hi"}, {{"HOME", home.path()}});
//   EXPECT_EQ(run.exit_code, 0);
//   EXPECT_EQ(run.out, "hi\n");
//
// The child starts with exactly the environment given (nothing inherited but
// PATH, which is kept so that tools can be found), standard input from
// `input`, every signal at its default action (as a shell starts it, even
// though the runner itself ignores SIGPIPE), and is killed when it outlives
// `timeout`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dral::base::testing {

struct Run {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the signal that ended it, if any
  bool timed_out = false;
  std::chrono::milliseconds elapsed{0};  // from start to exit (RunWithStreams only)
  long peak_rss_kib = 0;                 // the child's largest resident set, from the kernel's account
  std::string out;
  std::string err;
};

using Env = std::map<std::string, std::string>;

Run RunProgram(const std::string& program, const std::vector<std::string>& args, const Env& env,
               const std::string& input = "", std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the program with standard descriptors of the test's choosing: each
// entry of `given` puts a descriptor of this process (a full pipe, a pipe
// whose reader is gone, /dev/full) in place of 0, 1 or 2 of the child; the
// others read from and write to /dev/null. Only the exit status and
// `elapsed`, from start to exit, are collected.
Run RunWithStreams(const std::string& program, const std::vector<std::string>& args, const Env& env,
                   const std::map<int, int>& given, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the program with the standard descriptors in `closed` (of 0, 1, 2)
// closed, as a background job may be started; the others read from and write
// to /dev/null. Only the exit status is collected. `while_running`, when
// given, is called with the child's process id once it has started.
Run RunWithClosedStreams(const std::string& program, const std::vector<std::string>& args, const Env& env,
                         const std::set<int>& closed, const std::function<void(pid_t)>& while_running = nullptr,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace dral::base::testing
