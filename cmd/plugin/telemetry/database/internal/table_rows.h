// One table's rows in SQLite, for a drain: read in a stable order into
// bounded, encoded batches, and deleted once accepted, named by what
// identifies them for good (row_identity.h). The drain loop itself is
// tableDrainer's (table_drainer.h).
//
//   TableRows rows(db, "dral_cli_operations");
//   auto batch = rows.Read({.max_rows = 10'000, .max_bytes = 256 << 10, .max_row_bytes = 4 << 20});
//   ...                                                // the service accepted it:
//   std::optional<AcceptedRows> next = AcceptedRows{&*batch, 0, batch->rows()};
//   rows.Delete(deletes, [&] { return std::exchange(next, std::nullopt); });   // `deletes`: a second connection
//
// Every statement runs under the deadline of the connection it runs on. A
// drain takes only the rows that existed when its first batch was read: rows
// recorded meanwhile wait for the next drain. A table whose rows nothing
// names exactly (columns hide every name of the rowid, and no key without
// NULLs) is refused before a row is read (`refused`). A row that cannot be
// read or sent (a value too long for SQLite's limits, a float without JSON
// form, a text over the body bound) stays in the table and is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/plugin/telemetry/database/internal/collected_batch.h"
#include "cmd/plugin/telemetry/database/internal/row_identity.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"

namespace database::internal {

// How far one batch may grow. A single row larger than `max_bytes` still
// makes a batch of its own; one whose object is larger than `max_row_bytes`
// is skipped.
struct BatchLimits {
  size_t max_rows;
  size_t max_bytes;
  size_t max_row_bytes = SIZE_MAX;
};

class TableRows {
 public:
  // `db` is borrowed: the drain's reading connection.
  TableRows(Database& db, std::string table) : db_(&db), table_(std::move(table)) {}

  const std::string& table() const { return table_; }

  // Reads the next batch: the rows after those read so far, in a stable
  // order, within the limits. An empty batch means the table holds nothing
  // more for this drain. No statement stays open after it returns, so no
  // lock on the database is held in between.
  dral::errors::Result<CollectedBatch> Read(BatchLimits limits);
  // Keeps the first `keep` rows (at least one) of the batch last read and
  // gives the others back: the next Read reads them again.
  void PutBack(CollectedBatch& rows, size_t keep);
  // True once Read has read every row this drain takes.
  bool exhausted() const { return exhausted_; }
  // The first row skipped so far as one that cannot be sent, as the line
  // about the failed send shows it (its values, or what names it when they
  // cannot be read or are too long to show).
  const std::optional<std::string>& skipped() const { return skipped_; }
  // Why the table is not read at all, once Read found it so: its rows could
  // not be deleted exactly, so each run would send them again. Read then
  // gives an empty batch.
  const std::optional<dral::errors::Error>& refused() const { return refused_; }

  // Deletes accepted rows in one transaction, through `db`: the ranges `next`
  // hands out, each deleted before the next is asked for, until it hands out
  // none. `db` is a connection to the same file, used by one thread at a
  // time. Reads only what the first Read learnt of the table, so it may run
  // on another thread while Read reads the next batch. `reading_goes_on`:
  // Read may still be called meanwhile (else the journal is not synced ahead
  // of the commit, see InTransaction).
  dral::errors::Status Delete(Database& db, const std::function<std::optional<AcceptedRows>()>& next,
                              bool reading_goes_on = true) const;
  // Before anything is sent: shows through `db` (the deletes' connection)
  // that the rows of `rows` can be deleted, by taking the lock their commit
  // needs and deleting them, then rolling back. The file stays as it was.
  dral::errors::Status ProveDelete(Database& db, const CollectedBatch& rows) const;

 private:
  // Learns the columns and how rows are named.
  dral::errors::Status Prepare();
  // The reading statement, bound to the rows after those read so far.
  dral::errors::Result<Statement*> Reading();
  // The step of the next row failed in a way that belongs to that row (a
  // value too long, memory running out under the heap limit): names the row
  // without computing its values, logs it as skipped and moves past it.
  // False when the row cannot be named either.
  bool SkipUnreadable(const dral::errors::Error& cause);
  void Skipped(std::string shown);
  // Logs a reading step's failure and gives Read's error.
  dral::errors::Error CollectFailed(const dral::errors::Error& cause, std::string_view what) const;

  Database* db_;
  std::string table_;

  bool prepared_ = false;
  bool exhausted_ = false;
  std::optional<std::string> skipped_;
  std::optional<dral::errors::Error> refused_;
  std::vector<std::string> keys_;   // the columns
  std::vector<char> time_columns_;  // a flag per column (not vector<bool>: read for every value)
  std::unique_ptr<RowIdentity> identity_;
  // The reading statement and its text, made again only when the text
  // changes (a keyed order's, once rows were handed out).
  std::optional<Statement> select_;
  std::string select_text_;
  // Held by each reading pass, and by Delete while it commits: in rollback
  // journal mode a commit waits until no connection reads, and reads wait
  // for a commit; the gate makes each wait for the other here, in the
  // process, instead of polling SQLite's locks. (The deleting connection
  // does not spill its cache, so it takes the exclusive lock only to
  // commit, under the gate.)
  mutable std::mutex read_gate_;
};

}  // namespace database::internal
