// log: the levelled, structured logger.
//
// Loggers are values: V, WithName, WithValues, Clone and
// CloneWithLevel return a changed copy and leave the receiver alone. Copies
// share the threshold holder of their source. A line reaches the terminal
// when the logger's level is at most the threshold (DRAL_CLI_LOG_LEVEL, else
// 3; SetVerbosity replaces it) and quiet mode is off. Every line goes through
// the one writer that the process shares.
//
//   logging::V(4).Error(err, "failed to connect to database", {"path", path});
//   //   [x] failed to connect to database: <err> path="/tmp/usage.db"
//
//   logging::LoggerImpl log = logging::NewLogger().V(1).WithName("database_drainer");
//   log.Info("draining database...");      // [database_drainer] [i] draining database...
//   log.Infof("Status Code: %d", 200);     // [database_drainer] [i] Status Code: 200
//
// Pairs are braced lists read as key, value, key, value (arg.h). Only the
// f-operations format; the message of the others is used as it is.
//
// The message, the name and an Outputf text go out unchanged, styling
// included (`Outputf("%s\n", component::Bold("done"))` prints bold on a
// terminal): outside text in them is escaped by the caller where it puts it
// in (errors::EscapeControls). The error and the pair values are what a call
// reports; their control characters are escaped where they join the line.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/log/arg.h"
#include "plugin-runtime/log/format.h"

namespace dral::logging {

// The format text of an f-operation together with the place it was called
// from (taken implicitly at the call site).
struct Format {
  template <typename S>
  requires std::convertible_to<const S&, std::string_view> Format(
      const S& format, std::source_location site = std::source_location::current())
      : text(format), where(site) {}

  std::string_view text;
  std::source_location where;
};

class LoggerImpl {
 public:
  // A logger without threshold holder: every level is enabled. Real loggers
  // come from NewLogger or V.
  LoggerImpl() = default;

  LoggerImpl Clone() const;
  LoggerImpl CloneWithLevel(int32_t level) const;
  // True when the threshold holder is absent or holds at least this level.
  bool Enabled() const;
  // True when some destination takes this logger's lines: the terminal
  // (Enabled and quiet mode off) or a log or audit file. Lets a caller skip
  // building a costly line that nobody would see.
  bool Accepted() const;

  void Error(MaybeError error, std::string_view msg, const Pairs& pairs = {},
             std::source_location where = std::source_location::current()) const;
  template <typename... Ts>
  void Errorf(Format format, const Ts&... args) const {
    PrintFormatted(format, "ERROR", args...);
  }
  // Logs like Error, then ends the process with status 1 at once.
  [[noreturn]] void Fatal(MaybeError error, std::string_view msg, const Pairs& pairs = {},
                          std::source_location where = std::source_location::current()) const;
  void Info(std::string_view msg, const Pairs& pairs = {},
            std::source_location where = std::source_location::current()) const;
  template <typename... Ts>
  void Infof(Format format, const Ts&... args) const {
    PrintFormatted(format, "INFO", args...);
  }
  template <typename... Ts>
  void Outputf(Format format, const Ts&... args) const {
    PrintFormatted(format, "OUTPUT", args...);
  }
  // Builds the entry (indicator, message, error, pairs) and hands it to the
  // shared writer. A malformed pair list is reported as a WARN line of its
  // own; nothing is returned to the caller.
  void Print(std::string_view msg, MaybeError error, std::string_view log_type, const Pairs& pairs = {},
             std::source_location where = std::source_location::current()) const;
  // Replaces this logger's own threshold holder (may be null: everything
  // enabled). Copies made earlier keep theirs.
  void SetThreshold(std::shared_ptr<int32_t> threshold);
  void Success(std::string_view msg, const Pairs& pairs = {},
               std::source_location where = std::source_location::current()) const;
  template <typename... Ts>
  void Successf(Format format, const Ts&... args) const {
    PrintFormatted(format, "SUCCESS", args...);
  }
  LoggerImpl V(int32_t level) const;
  void Warning(std::string_view msg, const Pairs& pairs = {},
               std::source_location where = std::source_location::current()) const;
  template <typename... Ts>
  void Warningf(Format format, const Ts&... args) const {
    PrintFormatted(format, "WARN", args...);
  }
  // Prefix "name", or "prefix/name" when the receiver already has one.
  LoggerImpl WithName(std::string_view name) const;
  LoggerImpl WithValues(const Pairs& pairs) const;

 private:
  friend LoggerImpl NewLogger();

  // Skips the formatting when no destination would take the line.
  template <typename... Ts>
  void PrintFormatted(const Format& format, std::string_view log_type, const Ts&... args) const {
    if (!Accepted()) return;
    Print(Sprintf(format.text, args...), std::nullopt, log_type, {}, format.where);
  }

  std::shared_ptr<int32_t> threshold_;
  int32_t level_ = 0;
  std::string prefix_;
  // Shared and never changed in place: copies hold the same elements, and
  // WithValues makes a new list.
  std::shared_ptr<const Pairs> values_;
  bool showCaller_ = false;
};

// The threshold when DRAL_CLI_LOG_LEVEL gives none.
inline constexpr int32_t defaultLogThreshold = 3;

// A new logger with its own threshold holder, read from DRAL_CLI_LOG_LEVEL
// (digits only; anything else prints "invalid value ... for
// DRAL_CLI_LOG_LEVEL" on standard error and means 3).
LoggerImpl NewLogger();
// A copy of the default logger at that level.
LoggerImpl V(int32_t level);
void Error(MaybeError error, std::string_view msg, const Pairs& pairs = {},
           std::source_location where = std::source_location::current());
// The usual end of a failing step, its two texts in the order the user and
// then the log meet them: returns `returned`, without the cause, as the
// step's error (of the cause's kind), and logs `cause` through V(4).Error
// with `logged` and `pairs`. At the default threshold the user sees only
// `returned`:
//   if (!lock) return logging::Failed("failed to connect to database", lock.error(), "failed to open database");
//   //   Error: failed to connect to database                 (the user)
//   //   [x] failed to open database: <cause>                 (--verbose 4)
errors::Error Failed(std::string returned, MaybeError cause, std::string_view logged, const Pairs& pairs = {},
                     std::source_location where = std::source_location::current());
[[noreturn]] void Fatal(MaybeError error, std::string_view msg, const Pairs& pairs = {},
                        std::source_location where = std::source_location::current());
// Gives the default logger a new threshold holder with this value (copies
// taken before keep the old one) and passes it to the shared writer.
void SetVerbosity(int32_t verbosity);
void QuietMode(bool quiet);
// "[i] ", "[!] ", "[x] ", "[ok] " for INFO, WARN, ERROR, SUCCESS; else "".
std::string_view GetLogTypeIndicator(std::string_view log_type);

}  // namespace dral::logging
