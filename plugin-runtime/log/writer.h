// writer: where log lines go.
//
// One shared writer, `DefaultWriter()`, takes every line of every logger and
// routes it: OUTPUT lines to standard output, all others to standard error,
// only when the logger admits the line and quiet mode is off; and, when set,
// a copy of the full line (timestamp header included) to a log file and an
// audit file, appended one line at a time.
//
//   logging::DefaultWriter().QuietMode(true);             // terminal silent
//   logging::DefaultWriter().SetFile(home + "/.config/dral/logs/cli.log"); // lines up to level 4
//   std::string seen;
//   logging::DefaultWriter().SetStderr([&](std::string_view s) { seen += s; });
//
// The log file takes lines up to a level limit shared by all writers: 4 at
// start, raised (never lowered) by SetVerbosity. The audit file takes every
// line below level 9. A log or audit file that cannot be created, opened or
// written ends the process with status 1 after a message on the error stream.
//
// In a directory that only the user or root can write, the path is opened as
// given: links are followed, and devices such as /dev/null or pipes are
// written to. In a directory that others may write (group- or
// world-writable, sticky or not, like /tmp, or another user's), a name there
// may have been planted: a final link, a file that is not regular (a pipe is
// never waited on) and an existing file of another user are refused the same
// way; a new file, or an existing regular file of the user's own, is fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dral::logging {

// A replacement for a standard stream: receives the bytes of each write.
// An empty function means "the process's own stream".
using Stream = std::function<void(std::string_view)>;

class Writer {
 public:
  virtual ~Writer() = default;

  virtual void QuietMode(bool quiet) = 0;
  virtual void SetAuditLog(std::string path) = 0;
  virtual void SetFile(std::string path) = 0;
  virtual void SetStderr(Stream stream) = 0;
  virtual void SetStdout(Stream stream) = 0;
  // Remembers the verbosity and raises the log file's level limit to it.
  virtual void SetVerbosity(int32_t verbosity) = 0;
  virtual void ShowTimestamp(bool show) = 0;

  // Routes one line (header + text). `enabled` is the logger's verdict for
  // the terminal. Returns the length of the terminal form of the line (the
  // text, or header + text when timestamps are shown and the type is not
  // "OUTPUT"), whether or not anything was written; never fails.
  virtual size_t Write(std::string_view header, std::string_view text, bool enabled, int32_t level,
                       std::string_view log_type) = 0;

  // False when a line with this `enabled` flag would reach no destination at
  // any level: the terminal is closed to it and no file is set. Lets the
  // logger skip building lines nobody will see.
  virtual bool Accepts(bool enabled) const = 0;
};

// A writer with no files, quiet mode and timestamps off, the process's own
// standard streams.
std::unique_ptr<Writer> NewWriter();

// The shared writer of the process; every logger writes through it.
Writer& DefaultWriter();

}  // namespace dral::logging
