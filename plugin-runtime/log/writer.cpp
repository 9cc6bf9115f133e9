#include "plugin-runtime/log/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/fatal.h"
#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/open.h"
#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/log/internal/file_level.h"

namespace dral::logging {
namespace internal {
namespace {

constexpr int32_t kInitialMaxLogFileLevel = 4;
constinit int32_t maxLogFileLevel = kInitialMaxLogFileLevel;

}  // namespace

int32_t MaxLogFileLevel() { return maxLogFileLevel; }
void ResetMaxLogFileLevelForTesting() { maxLogFileLevel = kInitialMaxLogFileLevel; }

}  // namespace internal

namespace {

// Whether someone besides the user and root can add, remove or rename names
// in the directory: it is writable by its group or by everyone (sticky or
// not: the sticky bit keeps others from removing names that are not theirs,
// not from planting new ones), or it belongs to another user, who can make
// it so at any time.
bool OthersMayWrite(const struct stat& dir) {
  if (dir.st_uid != ::geteuid() && dir.st_uid != 0) return true;
  return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Opens the log file `name` in a directory others may write, where the name
// may have been planted to redirect or block the program's lines. Only a
// regular file of the user's own is appended to: a final link (followed or
// dangling), a pipe, a device or a file of another user is refused, and
// nothing is opened in a way that waits. A missing file is created, new and
// exclusive, so it is the user's own.
std::expected<base::Fd, std::string> OpenInSharedDirectory(int dir, const std::string& name) {
  auto existing = base::OpenRegularFile(name, O_WRONLY | O_APPEND | O_NOCTTY, 0, dir);
  if (existing) {
    struct stat info;
    if (::fstat(existing->get(), &info) != 0) return std::unexpected(std::strerror(errno));
    if (info.st_uid != ::geteuid()) return std::unexpected("owned by another user");
    return existing;
  }
  // O_EXCL fails for any name that stands, a dangling link included, and
  // creates nothing through it.
  base::Fd created(
      ::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (created.get() >= 0) return created;
  // Something stands at the name: why it could not be opened is the answer.
  if (errno == EEXIST) return std::unexpected(existing.error());
  return std::unexpected(std::strerror(errno));
}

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

  bool Accepts(bool enabled) const override { return (enabled && !quiet_) || !logFile_.empty() || !auditFile_.empty(); }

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
  // The directory is opened once and judged, and the file opened relative
  // to it, so that the directory judged is the one the file is opened in.
  // Where only the user or root can change the directory, the path is opened
  // as the user gave it: a link is followed, a device such as /dev/null or a
  // pipe taken (a link or a pipe there is the user's own doing). Where others
  // may change it, as in /tmp, they could have planted the name: see
  // OpenInSharedDirectory.
  void fileWriter(const std::string& path, std::string_view line) const {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!base::MakeDirectories(dir, 0700)) Fail("Unable to create log directory: " + dir);

    base::Fd directory(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) Fail(base::SystemErrorText("open", dir, errno));
    struct stat info;
    if (::fstat(directory.get(), &info) != 0) Fail(base::SystemErrorText("stat", dir, errno));

    // A path ending in "/" names the directory itself; opening it for writing
    // fails with the system's message.
    const std::string target = dir + "/" + name;
    const std::string leaf = name.empty() ? "." : name;
    base::Fd file;
    if (OthersMayWrite(info)) {
      auto opened = OpenInSharedDirectory(directory.get(), leaf);
      if (!opened) Fail("open " + target + ": " + opened.error());
      file = std::move(*opened);
    } else {
      // O_NOCTTY: a terminal device named as the log file does not become
      // the process's controlling terminal.
      file =
          base::Fd(::openat(directory.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0600));
      if (file.get() < 0) Fail(base::SystemErrorText("open", target, errno));
    }
    if (auto written = base::WriteAll(file.get(), line); !written) {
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

}  // namespace dral::logging
