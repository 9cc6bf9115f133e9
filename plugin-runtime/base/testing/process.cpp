/*
 * Starts a program with fork and execve in three ways and turns its end into a Run. ExecArgs lays
 * out arguments and environment before the fork, so the child has only to arrange its descriptors
 * and call execve. RunProgram joins the child by three pipes, serves them in one poll loop and
 * then reaps it. The two other runners collect no output and leave the waiting to Wait.
 * RecordStatus splits the wait status into exit code and signal.
 */
#include "plugin-runtime/base/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "plugin-runtime/base/fd.h"

namespace dral::base::testing {
namespace {

// A pipe whose ends are closed when it goes away, or one by one before.
struct Pipe {
  base::Fd end[2];
  Pipe() {
    int fds[2];
    // Close-on-exec drops the pipe's original descriptors at execve, while the copies dup2 makes
    // on 0, 1 and 2 stay open. Otherwise the program would hold the write end of its own input and
    // never read end of file there.
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    end[0] = base::Fd(fds[0]);
    end[1] = base::Fd(fds[1]);
  }
  int fd(int i) const { return end[i].get(); }
  void Close(int i) { end[i] = base::Fd(); }
};

// The argument and environment vectors of execve, with the texts they point into.
class ExecArgs {
 public:
  ExecArgs(const std::string& program, const std::vector<std::string>& args, const Env& env) {
    argv_text_.push_back(program);
    argv_text_.insert(argv_text_.end(), args.begin(), args.end());
    if (!env.contains("PATH")) {
      const char* path = std::getenv("PATH");
      env_text_.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    }
    for (const auto& [k, v] : env) env_text_.push_back(k + "=" + v);
    // Pointers are taken only once both text vectors are complete: a push_back that reallocates
    // moves the strings, and short ones keep their characters inside the object.
    for (auto& a : argv_text_) argv_.push_back(a.data());
    for (auto& e : env_text_) envp_.push_back(e.data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_, env_text_;
  std::vector<char*> argv_, envp_;
};

// In the child, before execve: the runner ignores SIGPIPE (for its own
// writes to the child's input), and ignored signals stay ignored across
// execve. A program under test must start as from a shell.
void DefaultSignals() { signal(SIGPIPE, SIG_DFL); }

// A child killed by SIGKILL gives signal 9 and leaves exit_code at -1.
void RecordStatus(int status, Run& run) {
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

// Waits for the child to end, killing it once it outlives `timeout`; only
// its status is collected.
Run Wait(pid_t pid, std::chrono::milliseconds timeout) {
  Run run;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return run;
    // The kill is sent once; the loop then goes on until waitpid has reaped the child, so a
    // timed-out run still records its signal.
    if (std::chrono::steady_clock::now() >= give_up && !run.timed_out) {
      run.timed_out = true;
      kill(pid, SIGKILL);
    }
    // An exit is noticed up to about 5 ms late, which RunWithStreams includes in `elapsed`.
    usleep(5000);
  }
  RecordStatus(status, run);
  return run;
}

}  // namespace

Run RunProgram(const std::string& program, const std::vector<std::string>& args, const Env& env,
               const std::string& input, std::chrono::milliseconds timeout) {
  ExecArgs exec_args(program, args, env);
  Pipe in, out, err;
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    DefaultSignals();
    dup2(in.fd(0), 0);
    dup2(out.fd(1), 1);
    dup2(err.fd(1), 2);
    execve(program.c_str(), exec_args.argv(), exec_args.envp());
    // Reached only when execve fails. 127 is what a shell returns for a command not found; _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // As long as the parent held these write ends, reading the child's output would never reach end
  // of file.
  in.Close(0), out.Close(1), err.Close(1);

  // Feed standard input without blocking, then close it.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) in.Close(1);
  // A blocking write of a large input could hang against a child that is itself blocked on a full
  // output pipe; neither side would move again.
  fcntl(in.fd(1), F_SETFL, O_NONBLOCK);

  Run run;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  // Ends when both outputs reach end of file, whether or not all input was taken. A descendant of
  // the child that inherited either one keeps the loop going until the timeout.
  while (out.fd(0) >= 0 || err.fd(0) >= 0) {
    // poll skips entries with a negative descriptor, so the ends already closed drop out without
    // rebuilding the array.
    pollfd fds[3] = {{out.fd(0), POLLIN, 0}, {err.fd(0), POLLIN, 0}, {in.fd(1), POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0
      // and closes our end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? out : err).Close(0);
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in.fd(1), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // An error such as EPIPE, from a child that closed its input early, just ends the feeding;
      // it does not fail the run.
      if (n < 0 || written == input.size()) in.Close(1);
    }
  }
  int status = 0;
  rusage usage{};
  // wait4 is used because it also returns the resource usage; on Linux ru_maxrss is in KiB.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peak_rss_kib = usage.ru_maxrss;
  RecordStatus(status, run);
  return run;
}

Run RunWithClosedStreams(const std::string& program, const std::vector<std::string>& args, const Env& env,
                         const std::set<int>& closed, const std::function<void(pid_t)>& while_running,
                         std::chrono::milliseconds timeout) {
  ExecArgs exec_args(program, args, env);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    DefaultSignals();
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd) {
      if (closed.contains(fd)) {
        close(fd);
      } else {
        dup2(null, fd);
      }
    }
    execve(program.c_str(), exec_args.argv(), exec_args.envp());
    _exit(127);
  }
  // Runs before Wait, so its time does not count towards `timeout`, and the child is not yet
  // reaped, which keeps the process id valid even if it has ended.
  if (while_running) while_running(pid);
  return Wait(pid, timeout);
}

Run RunWithStreams(const std::string& program, const std::vector<std::string>& args, const Env& env,
                   const std::map<int, int>& given, std::chrono::milliseconds timeout) {
  ExecArgs exec_args(program, args, env);
  int source[3] = {-1, -1, -1};  // ready before fork: the child only makes system calls
  for (const auto& [target, fd] : given) {
    if (target >= 0 && target <= 2) source[target] = fd;
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    DefaultSignals();
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Moved above the standard numbers first, so that placing one cannot
    // overwrite another that is still to be placed.
    int moved[3];
    for (int fd = 0; fd <= 2; ++fd) moved[fd] = source[fd] < 0 ? null : fcntl(source[fd], F_DUPFD_CLOEXEC, 10);
    // With given {{1, 2}, {2, 1}} the child's outputs are swapped: 1 is overwritten first, but the
    // copy in moved[2] still refers to the old 1. dup2 also leaves close-on-exec off, so the
    // result survives execve.
    for (int fd = 0; fd <= 2; ++fd) dup2(moved[fd], fd);
    execve(program.c_str(), exec_args.argv(), exec_args.envp());
    _exit(127);
  }
  Run run = Wait(pid, timeout);
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return run;
}

}  // namespace dral::base::testing
