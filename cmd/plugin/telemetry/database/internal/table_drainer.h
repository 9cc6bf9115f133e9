// One table's part of a drain: read it batch by batch in rowid order, send a
// batch, delete the rows of a batch the service accepted. Also the listing of
// a database's tables.
//
//   tableDrainer table(db, "dral_cli_operations", log);
//   auto rows = table.collect(deadline, {.max_rows = 10'000, .max_bytes = 256 << 10});
//   if (table.send(deadline, *rows, rows->batch.document(), writer) == SendOutcome::kAccepted)
//     table.clean(deadline, *rows, 0, rows->rows());
//
// A drain takes only the rows that existed when its first batch was read:
// rows recorded meanwhile wait for the next drain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/plugin/telemetry/database/batch.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/batch_writer.h"
#include "plugin-runtime/log/log.h"

namespace database::internal {

// The names of all tables, in the order SQLite lists them.
errors::Result<std::vector<std::string>> listTables(const deadline::Deadline& deadline, Database& db);
// The listing query could not run (or the database could not be opened for
// it): logs the cause and gives the listing's failure.
std::unexpected<errors::Error> ListingFailed(const errors::Error& cause);

// How far one batch may grow. A single row larger than `max_bytes` still
// makes a batch of its own.
struct BatchLimits {
  size_t max_rows;
  size_t max_bytes;
};

// Rows read for one batch, encoded.
struct CollectedBatch {
  explicit CollectedBatch(BatchBuilder builder) : batch(std::move(builder)) {}
  size_t rows() const { return rowids.size(); }

  BatchBuilder batch;
  // The rowid of every row read, in order. A table without rowid has no
  // such numbers: it is read as one batch and emptied whole, and the
  // entries are 0.
  std::vector<int64_t> rowids;
  // Why a row could not be encoded. Such a batch is never sent; `described`
  // then shows all its rows readably (infinite floats as +Inf/-Inf).
  std::optional<errors::Error> encode_failure;
  std::string described;
};

enum class SendOutcome { kAccepted, kTooLarge, kFailed };

class tableDrainer {
 public:
  tableDrainer(Database& db, std::string table, const logging::LoggerImpl& log)
      : db_(&db), table_(std::move(table)), log_(log.WithValues({"table_name", table_})) {}

  // Reads the next batch: the rows after those read so far, in rowid order,
  // within the limits. An empty batch means the table holds nothing more for
  // this drain. No statement stays open after it returns, so no lock on the
  // database is held in between.
  errors::Result<CollectedBatch> collect(const deadline::Deadline& deadline, BatchLimits limits);
  // Keeps the first `keep` rows (at least one) of the batch last read and
  // gives the others back: the next collect reads them again.
  void PutBack(CollectedBatch& rows, size_t keep);
  // True once collect has read every row this drain takes.
  bool exhausted() const { return exhausted_; }

  // Posts `document` (the batch, or an array of some of its rows).
  SendOutcome send(const deadline::Deadline& deadline, const CollectedBatch& rows, std::string_view document,
                   BatchWriter& lbWriter);
  // Deletes the rows from `first` up to (not including) `last` of the batch.
  errors::Status clean(const deadline::Deadline& deadline, const CollectedBatch& rows, size_t first, size_t last);

 private:
  // Learns the columns, the last rowid this drain takes, and prepares the
  // reading statement.
  errors::Status Prepare();
  // Logs a reading step's failure and gives collect's error.
  std::unexpected<errors::Error> CollectFailed(const errors::Error& cause, std::string_view what) const;

  Database* db_;
  std::string table_;
  logging::LoggerImpl log_;

  bool prepared_ = false;
  bool exhausted_ = false;
  std::vector<std::string> keys_;  // the columns, then "@table"
  std::vector<bool> time_columns_;
  // The name that reaches the rowid ("rowid", "_rowid_" or "oid", whichever
  // no column hides); empty for a table without rowid.
  std::string rowid_column_;
  std::optional<Statement> select_;
  int64_t after_ = INT64_MIN;  // the rowid of the last row handed out
  int64_t last_ = INT64_MIN;   // the largest rowid when the drain began
};

}  // namespace database::internal
