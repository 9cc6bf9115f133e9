// drainer: moves the host tool's recorded operations from the usage database
// to the collection service, and deletes what the service accepted.
//
//   database::BatchWriter& writer = ...;   // the uploader (lumbrook::Writer) or a stand-in
//   database::Drainer drainer = database::NewDrainer(writer, log, database::NewDrainConfig(true, path));
//   dral::errors::Status drained = drainer.Drain(deadline);   // or, to only look: Preview
//   // "failed to connect to database", "failed to collect data from the database",
//   // "failed to send data" or "failed to drain database" on failure; the
//   // cause is logged at level 4 first.
//
// Only the table dral_cli_operations is read, in the order its rows were
// recorded (or of its key, where it has no rowid), and sent as successive
// JSON batches of at most 10,000 rows and 4 MiB (the first at most 256 KiB,
// so that a slow link still delivers before the deadline). Each batch's rows
// are deleted as soon as the service accepts it; a batch refused as too large
// is split and sent again, down to single rows. A row that cannot be read or
// sent stays behind, and the drain goes on and then fails with "failed to
// send data". The next batch is read and encoded while the previous one is
// at the service, the rows of accepted batches are deleted meanwhile on a
// thread and a connection of their own (at most two accepted batches wait
// for their delete), and no lock on the database is held across an upload. A
// drain takes only the rows that existed when it began, and only one drain
// of a database file runs at a time, whatever name leads to it: a second one
// returns at once. Before the first batch is sent, its delete is done once
// and rolled back: a database whose rows could be read but not deleted sends
// nothing. A table whose rows nothing names exactly (columns hide every name
// of the rowid, and no primary key without NULLs) is not sent at all.
//
// When the service turns a batch away for now (429 or 503) and says with
// Retry-After how long to wait, the drain still fails, and no drain of that
// database sends anything before that time (at most 24 hours, plus a jitter
// of up to a tenth): each returns success at once, as when another drain is
// running. The time is kept beside the database; an accepted batch clears
// it.
#pragma once

#include <string>

#include "cmd/plugin/telemetry/database/batch_writer.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/log/log.h"

namespace database {

namespace internal {
class DrainLock;
}  // namespace internal

class DrainConfig {
 public:
  DrainConfig(bool optIn, std::string dbPath) : optIn_(optIn), dbPath_(std::move(dbPath)) {}
  bool OptIn() const { return optIn_; }
  const std::string& DbPath() const { return dbPath_; }

 private:
  bool optIn_;
  std::string dbPath_;
};

DrainConfig NewDrainConfig(bool optIn, std::string dbPath);

class Drainer {
 public:
  // `lbWriter` is borrowed and must outlive the drainer.
  Drainer(BatchWriter& lbWriter, dral::logging::LoggerImpl log, DrainConfig config)
      : lbWriter_(&lbWriter), log_(std::move(log)), config_(std::move(config)) {}

  // Does nothing when the user has not opted in. Every database statement
  // and the upload run under the deadline.
  dral::errors::Status Drain(const dral::deadline::Deadline& deadline);

  // The debug view: reads the table as Drain does, whether or not the user
  // opted in, and hands the writer every batch that Drain would send (as on
  // a fast link); deletes nothing. Of Drain's info lines it logs only those
  // about reading the table. Fails as Drain would for the database and for a
  // row that cannot be encoded.
  dral::errors::Status Preview(const dral::deadline::Deadline& deadline);

 private:
  // Drain's work once it holds the drain lock and the service has not asked
  // it to wait.
  dral::errors::Status DrainLocked(const dral::deadline::Deadline& deadline, const internal::DrainLock& lock);

  BatchWriter* lbWriter_;
  dral::logging::LoggerImpl log_;
  DrainConfig config_;
};

Drainer NewDrainer(BatchWriter& lbWriter, dral::logging::LoggerImpl log, DrainConfig config);

}  // namespace database
