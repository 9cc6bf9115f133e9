#include "plugin-runtime/log/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/fatal.h"
#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/open.h"
#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/log/internal/file_level.h"

namespace logging {
namespace internal {
namespace {

constexpr int32_t kInitialMaxLogFileLevel = 4;
constinit int32_t maxLogFileLevel = kInitialMaxLogFileLevel;

}  // namespace

int32_t MaxLogFileLevel() { return maxLogFileLevel; }
void ResetMaxLogFileLevelForTesting() { maxLogFileLevel = kInitialMaxLogFileLevel; }

}  // namespace internal

namespace {

class writer final : public Writer {
 public:
  void QuietMode(bool quiet) override { quiet_ = quiet; }
  void SetAuditLog(std::string path) override { auditFile_ = std::move(path); }
  void SetFile(std::string path) override { logFile_ = std::move(path); }
  void SetStderr(Stream stream) override { stderr_ = std::move(stream); }
  void SetStdout(Stream stream) override { stdout_ = std::move(stream); }
  void SetVerbosity(int32_t verbosity) override {
    verbosity_ = verbosity;
    if (verbosity > internal::maxLogFileLevel) internal::maxLogFileLevel = verbosity;
  }
  void ShowTimestamp(bool show) override { showTimestamp_ = show; }

  size_t Write(std::string_view header, std::string_view text, bool enabled, int32_t level,
               std::string_view log_type) override {
    const bool to_audit = !auditFile_.empty() && level < 9;
    const bool to_log = level <= internal::maxLogFileLevel && !logFile_.empty();
    const bool is_output = log_type == "OUTPUT";
    const bool stamped = showTimestamp_ && !is_output;

    // The full line is only assembled when a destination takes it.
    std::string full;
    if (to_audit || to_log || stamped) {
      full.reserve(header.size() + text.size());
      full.append(header);
      full.append(text);
    }
    if (to_audit) fileWriter(auditFile_, full);
    if (to_log) fileWriter(logFile_, full);

    const std::string_view terminal = stamped ? std::string_view(full) : text;
    if (!quiet_ && enabled) {
      if (is_output) {
        stdoutWriter(terminal);
      } else {
        stderrWriter(terminal);
      }
    }
    return terminal.size();
  }

  bool Accepts(bool enabled) const override {
    return (enabled && !quiet_) || !logFile_.empty() || !auditFile_.empty();
  }

 private:
  // OUTPUT lines are a command's answer: a failure to write one counts as
  // for any other answer (base/standard_output.h).
  void stdoutWriter(std::string_view bytes) const {
    if (stdout_) return stdout_(bytes);
    base::WriteStdout(bytes);
  }
  // A failed write to standard error neither ends nor fails a run (the
  // process ignores SIGPIPE): nobody may be reading its log lines.
  void stderrWriter(std::string_view bytes) const {
    if (stderr_) return stderr_(bytes);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  }

  [[noreturn]] void Fail(const std::string& message) const {
    stderrWriter(errors::EscapeControls(message));
    base::ExitNow(1);
  }

  // Appends one line to the file at `path`, creating its directory (0700)
  // and the file (0600) when missing. Opened and closed for every line.
  //
  // Log lines can hold what the user would not share, so the file must be
  // the user's own: its directory belongs to the user and nobody else can
  // write to it (no one can plant a link or a pipe there, as in /tmp), and
  // the file itself is a regular file reached without following a link,
  // opened without waiting.
  void fileWriter(const std::string& path, std::string_view line) const {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!base::MakeDirectories(dir, 0700)) Fail("Unable to create log directory: " + dir);

    base::Fd directory(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) Fail(base::SystemErrorText("open", dir, errno));
    struct stat info;
    if (::fstat(directory.get(), &info) != 0) Fail(base::SystemErrorText("stat", dir, errno));
    if (info.st_uid != ::geteuid()) Fail("Unsafe log directory: " + dir + ": owned by another user");
    if ((info.st_mode & S_IWOTH) != 0) Fail("Unsafe log directory: " + dir + ": writable by others");

    // A path ending in "/" names the directory itself; opening it for writing
    // fails below with the system's message.
    const std::string target = dir + "/" + name;
    auto file = base::OpenRegularFile(name.empty() ? "." : name, O_WRONLY | O_CREAT | O_APPEND, 0600,
                                       directory.get());
    if (!file) Fail("open " + target + ": " + file.error());
    if (auto written = base::WriteAll(file->get(), line); !written) {
      Fail(base::SystemErrorText("write", target, written.error()));
    }
  }

  std::string logFile_;
  int32_t verbosity_ = 0;
  bool quiet_ = false;
  std::string auditFile_;
  bool showTimestamp_ = false;
  Stream stdout_;
  Stream stderr_;
};

}  // namespace

std::unique_ptr<Writer> NewWriter() { return std::make_unique<writer>(); }

Writer& DefaultWriter() {
  // Never destroyed: lines logged from other static destructors at exit
  // still find their writer.
  static Writer& shared = *NewWriter().release();
  return shared;
}

}  // namespace logging
