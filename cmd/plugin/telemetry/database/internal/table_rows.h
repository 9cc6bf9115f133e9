// One table's rows in SQLite, for a drain: read in a stable order into
// bounded, encoded batches, and deleted once accepted, named by what
// identifies them for good. The SQL of a drain; the drain loop itself is
// tableDrainer's (table_drainer.h).
//
//   TableRows rows(db, "dral_cli_operations");
//   auto batch = rows.Read(deadline, {.max_rows = 10'000, .max_bytes = 256 << 10, .max_row_bytes = 4 << 20});
//   ...                                                // the service accepted it:
//   std::optional<AcceptedRows> next = AcceptedRows{&*batch, 0, batch->rows()};
//   rows.Delete(deadline, deletes, [&] { return std::exchange(next, std::nullopt); });   // `deletes`: a second connection
//
// A drain takes only the rows that existed when its first batch was read:
// rows recorded meanwhile wait for the next drain. The rows deleted are named
// by what identifies them for good: the rowid where it is an INTEGER PRIMARY
// KEY; otherwise the rowid together with every column's value (VACUUM may
// renumber rowids), or, where no rowid can be named, a primary key without
// NULLs (a table WITHOUT ROWID). A table whose rows nothing of that kind
// names (columns hide every name of the rowid, and no such key) is refused
// before a row is read (`refused`). A row that cannot be read or
// sent (a value too long for SQLite's limits, a float without JSON form, a
// text over the body bound) stays in the table and is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/plugin/telemetry/database/batch.h"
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

// A value as SQLite stores it, owned: part of a row's identity.
struct StoredValue {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes{};  // of a text or blob
};

// Stored values of many rows, one after another, their texts and blobs in
// one buffer (a batch holds tens of thousands of them).
class StoredValues {
 public:
  size_t size() const { return slots_.size(); }
  void Reserve(size_t count) { slots_.reserve(count); }
  // Appends a column of the current row; false when memory runs out.
  bool Add(sqlite3_stmt* stmt, int column);
  // Keeps the first `count`.
  void Resize(size_t count);
  StoredValue Get(size_t i) const;
  std::vector<StoredValue> Get(size_t first, size_t count) const;
  // Binds value `i` to parameter `index`; this must stay unchanged while the
  // statement uses it.
  dral::errors::Status Bind(sqlite3_stmt* stmt, int index, size_t i) const;

 private:
  struct Slot {
    int type;
    int64_t integer;
    double real;
    size_t offset;  // of a text's or blob's bytes
    size_t size;
  };
  std::vector<Slot> slots_;
  std::string bytes_;
};

// Rows read for one batch, encoded.
struct CollectedBatch {
  explicit CollectedBatch(BatchBuilder builder) : batch(std::move(builder)) {}
  // What names the rows of `rows`, without their text.
  static CollectedBatch NamesOf(const CollectedBatch& rows) {
    CollectedBatch names{BatchBuilder(std::vector<std::string>{})};
    names.rowids = rows.rowids;
    names.keys = rows.keys;
    names.key_width = rows.key_width;
    return names;
  }
  size_t rows() const { return rowids.size(); }

  BatchBuilder batch;
  // The rowid of every row read, in order (0 where no rowid can be named).
  std::vector<int64_t> rowids;
  // Where the rowid alone does not name a row for good: the values that do,
  // `key_width` of them per row, row after row.
  StoredValues keys;
  size_t key_width = 0;
};

// The rows from `first` up to (not including) `last` of a batch the service
// accepted.
struct AcceptedRows {
  const CollectedBatch* rows;
  size_t first;
  size_t last;
};

class TableRows {
 public:
  // `db` is borrowed: the drain's reading connection.
  TableRows(Database& db, std::string table) : db_(&db), table_(std::move(table)) {}

  // Reads the next batch: the rows after those read so far, in rowid order,
  // within the limits. An empty batch means the table holds nothing more for
  // this drain. No statement stays open after it returns, so no lock on the
  // database is held in between.
  dral::errors::Result<CollectedBatch> Read(const dral::deadline::Deadline& deadline, BatchLimits limits);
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
  // time, under `deadline` for this transaction alone. Reads only what the
  // first Read learnt of the table, so it may run on another thread while
  // Read reads the next batch.
  dral::errors::Status Delete(const dral::deadline::Deadline& deadline, Database& db,
                              const std::function<std::optional<AcceptedRows>()>& next) const;
  // Before anything is sent: shows through `db` (the deletes' connection,
  // under its deadline) that the rows of `rows` can be deleted, by taking
  // the lock their commit needs and deleting them, then rolling back. The
  // file stays as it was.
  dral::errors::Status ProveDelete(Database& db, const CollectedBatch& rows) const;

 private:
  // How the rows are ordered and named.
  enum class Identity {
    kRowid,           // an INTEGER PRIMARY KEY: read and deleted by rowid
    kRowidAndValues,  // a rowid VACUUM may renumber: read by rowid, deleted by rowid (and values after a VACUUM)
    kPrimaryKey,      // WITHOUT ROWID, or no name reaches the rowid: read and deleted by a key without NULLs
  };

  // Learns the columns, how rows are named, the last row this drain takes,
  // and prepares the reading statement of the rowid order.
  dral::errors::Status Prepare();
  // " WHERE ... ORDER BY ...": the rows after those handed out so far, up to
  // the last one of this drain, in reading order; and its parameters' values.
  std::string Remaining() const;
  dral::errors::Status BindRemaining(Statement& stmt) const;
  // The reading statement, bound to the rows after those read so far.
  dral::errors::Result<Statement*> Reading();
  // The step of the next row failed in a way that belongs to that row (a
  // value too long, memory running out under the heap limit): names the row
  // without computing its values, logs it as skipped and moves past it.
  // False when the row cannot be named either.
  bool SkipUnreadable(const dral::errors::Error& cause);
  void Skipped(std::string shown);
  // Moves the reading position past the current row of `stmt`.
  void Advance(sqlite3_stmt* stmt, int64_t rowid);
  // Names the current row of the reading statement for log lines.
  std::string Named(int64_t rowid, std::span<const StoredValue> key) const;
  // Deletes the rows of one accepted range, inside the transaction open on `db`.
  dral::errors::Status DeleteRange(Database& db, const AcceptedRows& accepted) const;
  // Deletes `rowids.size()` rows named by the batch's keys from row `first` on.
  dral::errors::Status DeleteByValues(Database& db, std::span<const int64_t> rowids, const StoredValues& keys, size_t first,
                                size_t width) const;
  // Logs a reading step's failure and gives Read's error.
  dral::errors::Error CollectFailed(const dral::errors::Error& cause, std::string_view what) const;

  Database* db_;
  std::string table_;

  bool prepared_ = false;
  bool exhausted_ = false;
  std::optional<std::string> skipped_;
  std::optional<dral::errors::Error> refused_;
  std::vector<std::string> keys_;  // the columns
  std::vector<char> time_columns_;  // a flag per column (not vector<bool>: read for every value)
  Identity identity_ = Identity::kRowid;
  // The expression that reaches the rowid (a name no column hides, or the
  // INTEGER PRIMARY KEY column); empty where there is none.
  std::string rowid_column_;
  // The quoted columns the keyed order reads and compares: the primary key,
  // which then leads the reading statement's columns.
  std::vector<std::string> key_columns_;
  // Every column, quoted, in the order of "SELECT *".
  std::vector<std::string> columns_;
  // Where the reading statement's columns begin: the rowid or the key first
  // (`lead_` of them), the row's own columns after them, and the key's.
  int lead_ = 0;
  int key_first_ = 0;
  size_t key_width_ = 0;
  std::optional<Statement> select_;  // the rowid order's; a keyed order's is made per batch
  int64_t schema_version_ = 0;  // when the drain began (kRowidAndValues)
  int64_t next_ = INT64_MIN;  // the smallest rowid not yet handed out
  int64_t last_ = INT64_MIN;  // the largest rowid when the drain began
  std::vector<StoredValue> after_key_;  // the key of the last row handed out; empty at first
  std::vector<StoredValue> last_key_;   // the largest key when the drain began
  // Held by each reading pass, and by Delete while it commits: in rollback
  // journal mode a commit waits until no connection reads, and reads wait
  // for a commit; the gate makes each wait for the other here, in the
  // process, instead of polling SQLite's locks. (The deleting connection
  // does not spill its cache, so it takes the exclusive lock only to
  // commit, under the gate.)
  mutable std::mutex read_gate_;
};

}  // namespace database::internal
