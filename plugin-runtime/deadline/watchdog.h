// watchdog: the last resort behind a deadline. When the work that a deadline
// bounds is still running a grace period after it, the process ends, whatever
// it is doing at that moment.
//
//   auto d = deadline::Deadline::After(std::chrono::seconds(2));
//   const deadline::Watchdog watchdog(d);   // ends the process at d + 1 s
//   work(d);                                // checks d and normally returns in time
//   // leaving the scope stops the watchdog
//
// The deadline's own checks stop work between steps; a single step that
// runs long (one row of a crafted database, say, or a log line written to a
// pipe that nobody reads) cannot see them. The watchdog then writes "Error:
// deadline exceeded" and a line break to standard error and ends the
// process at once with exit status 1: no clean-up runs, which leaves files
// in whatever state a crash would (the usage database stays consistent
// through its journal). The message is written only when standard error
// can take it at once, and dropped otherwise: the watchdog never waits for
// a reader.
//
// A program calls `Watchdog::WatchUntilExit()` once at start-up; from then
// on a watchdog keeps watching after its scope, until the process exits, so
// that what follows the work (printing its failure to that same unread
// pipe) cannot hold the process past deadline + grace either.
#pragma once

#include <chrono>
#include <memory>

#include "plugin-runtime/base/thread.h"
#include "plugin-runtime/deadline/deadline.h"

namespace dral::deadline {

class Watchdog {
 public:
  static constexpr std::chrono::seconds kGrace{1};

  // Watches the point in time of `deadline` (not its cancellation: the
  // owner stops the watchdog by destroying it). A deadline that never
  // passes is not watched. Should no thread be available, the process runs
  // on unwatched.
  explicit Watchdog(const Deadline& deadline, std::chrono::nanoseconds grace = kGrace);
  // Stops the watch, unless WatchUntilExit was called before the watchdog
  // was made: then its thread goes on alone and ends the process at
  // deadline + grace, should the process still run then.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // True while a thread watches.
  bool watching() const { return watch_ != nullptr; }

  // For a program's main, before any watchdog is made: the process as a
  // whole ends by deadline + grace. Not for a process that must outlive its
  // watchdogs (a test runner).
  static void WatchUntilExit();

 private:
  struct Watch;  // what the thread reads; outlives this object after WatchUntilExit
  static void Run(Watch& watch);

  std::unique_ptr<Watch> watch_;
  base::Thread thread_;
};

}  // namespace dral::deadline
