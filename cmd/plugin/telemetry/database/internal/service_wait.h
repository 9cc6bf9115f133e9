// The pause a collection service asked for, kept between runs. The host tool
// starts a collect after every command on every machine; when the service
// is overloaded and answers 429 or 503 with Retry-After, every one of them
// would post again on its next run. So the time before which no run may send
// is kept in a file beside the database, "<database>.collect.wait" (the
// database's resolved path: no symbolic link, "." or ".."), and a drain
// that starts before that time leaves the service alone. Only the holder of
// the drain lock (drain_lock.h) reads and writes it.
//
//   auto wait = internal::ServiceWait::For("/home/u/.dral/usage.db");
//   if (wait) {
//     if (auto until = wait->Until(now)) return {};   // the service asked to wait
//     ... drain ...
//     wait->Follow(writer.Advice(), now);   // a 429 or 503 with Retry-After records, a 2xx clears
//   }
//
// The file holds the time as RFC 3339 text in UTC, to the millisecond, and
// a line break: "2026-12-17T13:05:03.271Z\n". It is replaced atomically (a
// temporary file ".<database>.collect.tmp" beside it, as long a name as the
// record's, renamed over it), so a reader sees the old time or the new one.
// A record counts only when it is a regular file of the user's own that
// nobody else may write (neither group nor others): in a directory others
// may write, anyone could plant one. A record that cannot be read, is not
// such a file or is not such a time counts as none and is replaced by the
// next one; one of the user's further ahead than kLongestWait (a clock set
// back since it was written) is removed. Another user's file at the name is
// never removed. A record that root writes beside a database of another
// user's is that user's.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cmd/plugin/telemetry/database/batch_writer.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

using WallClock = std::chrono::system_clock;

// The longest pause honoured: a service that asks for more is left alone
// this long.
inline constexpr std::chrono::hours kLongestWait{24};

// When to try again: `now` plus the delay (at most kLongestWait) plus a
// jitter of up to a tenth of it, so that clients told the same thing do not
// all return at once. `spread`, from 0 to below 1, picks the jitter's share.
// Where the jitter would pass kLongestWait it is taken below it instead.
WallClock::time_point NotBefore(WallClock::time_point now, WallClock::duration delay, double spread);

// A random spread for NotBefore, from 0 to below 1.
double RandomSpread();

// The time as the record and the log show it: "2026-12-17T13:05:03.271Z".
std::string Rfc3339(WallClock::time_point when);

class ServiceWait {
 public:
  // The record of the database at `dbPath`. Fails as the drain lock fails
  // for a path that does not lead to a regular file.
  static dral::errors::Result<ServiceWait> For(const std::string& dbPath);

  // The time until which the service asked runs to wait, when it lies ahead
  // of `now`. A record further ahead than kLongestWait is removed.
  std::optional<WallClock::time_point> Until(WallClock::time_point now) const;
  // Keeps `until`, replacing any record there was.
  dral::errors::Status Record(WallClock::time_point until) const;
  // Removes the record; none there is fine.
  dral::errors::Status Clear() const;
  // What a run's answers ask: a pause is recorded from `now` (NotBefore,
  // with a random spread); else an accepted batch clears the record; else
  // it stays as it is.
  dral::errors::Status Follow(const ServiceAdvice& advice, WallClock::time_point now) const;

  const std::string& path() const { return path_; }

 private:
  explicit ServiceWait(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace database::internal
