#include "cmd/plugin/telemetry/database/internal/table_rows.h"

#include <mutex>

#include "cmd/plugin/telemetry/database/time_text.h"
#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/log/log.h"

namespace database::internal {

namespace {

// The most rows one reading statement steps through before it is reset and
// made again after the last row read: a few milliseconds of reading and
// encoding.
constexpr size_t kRowsPerRead = 1024;

// A step failure that belongs to the row being computed rather than to the
// statement or the database: a value over SQLite's length limit, or memory
// running out under the heap limit.
bool RowCannotBeRead(sqlite3_stmt* stmt) {
  const int code = sqlite3_errcode(sqlite3_db_handle(stmt));
  return code == SQLITE_TOOBIG || code == SQLITE_NOMEM;
}

// Runs `work` inside one write transaction: all of it or none. The commit
// runs holding `commit_gate`.
template <typename Work>
dral::errors::Status InTransaction(Database& db, std::mutex& commit_gate, bool reading_goes_on, Work&& work) {
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun) return begun;
  dral::errors::Status done = work();
  if (done) {
    // The journal's sync, the longest step of a commit, is done before the
    // gate, while the reading goes on: the reading waits only for the pages
    // to be written to the database file. With no reading to come the gate
    // is free, and the commit's own sync does it: one sync call fewer.
    if (reading_goes_on) db.SyncJournal();
    const std::lock_guard gate(commit_gate);
    done = db.Exec("COMMIT");
  }
  // May itself be refused once the deadline has passed; closing the
  // database then rolls the transaction back.
  if (!done) (void)db.Exec("ROLLBACK");
  return done;
}

// Columns whose text is read as a point in time: declared exactly DATE,
// DATETIME or TIMESTAMP, in any letter case.
bool IsTimeColumn(const char* declared) {
  if (!declared) return false;
  return dral::base::EqualsIgnoringCase(declared, "DATE") || dral::base::EqualsIgnoringCase(declared, "DATETIME") ||
         dral::base::EqualsIgnoringCase(declared, "TIMESTAMP");
}

// Reads the current row's columns from `first` on into `values` (one per
// column). Text and blobs stay in SQLite's memory until the next step.
//
// Each column is taken once as SQLite's own value and read through it: the
// sqlite3_column_* calls each enter the connection and check for a failed
// allocation again, which cost about as much as the rest of reading a row.
// The value is "unprotected" (no mutex held for it), which matters only to a
// connection shared by threads; the reading connection is used by one
// thread. Where a text needs memory that is not there, the column is read
// the usual way once more, so that the connection's error says so.
bool ReadRow(sqlite3_stmt* stmt, int first, const std::vector<char>& time_columns, std::vector<Value>& values) {
  for (size_t j = 0; j < time_columns.size(); ++j) {
    const int column = first + static_cast<int>(j);
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        values[j] = static_cast<int64_t>(sqlite3_value_int64(value));
        break;
      case SQLITE_FLOAT:
        values[j] = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (!text) text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (!text) return false;  // out of memory
        const std::string_view bytes(text, static_cast<size_t>(sqlite3_value_bytes(value)));
        std::optional<Time> when;
        if (time_columns[j]) when = ParseTimeText(bytes);
        values[j] = when ? Value(*when) : Value(Text{bytes});
        break;
      }
      case SQLITE_BLOB: {
        const int size = sqlite3_value_bytes(value);
        if (size == 0) {
          values[j] = Null{};  // an empty byte string counts as no value
          break;
        }
        const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
        if (!blob) blob = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        if (!blob) return false;
        values[j] = Blob{std::string_view(blob, static_cast<size_t>(size))};
        break;
      }
      default:
        values[j] = Null{};
    }
  }
  return true;
}

}  // namespace

dral::errors::Error TableRows::CollectFailed(const dral::errors::Error& cause, std::string_view what) const {
  return dral::logging::Failed("failed to collect data from table", cause, what, {"table", table_});
}

dral::errors::Status TableRows::Prepare() {
  // The table name is the constant the caller matched byte for byte; it is
  // never outside input. Column names are, and are always quoted.
  auto plain = db_->Prepare("SELECT * FROM " + table_);
  if (!plain) return CollectFailed(plain.error(), "query failed");
  const int count = sqlite3_column_count(plain->get());
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(plain->get(), i);
    if (!name) return CollectFailed(dral::errors::Error("out of memory"), "failed to get columns");
    keys_.emplace_back(name);
  }

  auto identity = ChooseIdentity(*db_, table_, keys_, [this](const dral::errors::Error& cause, std::string_view what) {
    return CollectFailed(cause, what);
  });
  if (!identity) return identity.error();
  prepared_ = true;
  if (!*identity) {
    refused_ = Unnamed();
    exhausted_ = true;
    return {};
  }
  identity_ = std::move(*identity);
  if (identity_->empty()) exhausted_ = true;  // no rows at all

  // The columns' declared types, as the reading statement sees them.
  auto reading = db_->Prepare("SELECT " + identity_->lead() + ", * FROM " + table_ + " LIMIT 0");
  if (!reading) return CollectFailed(reading.error(), "query failed");
  for (int i = 0; i < count; ++i) {
    time_columns_.push_back(IsTimeColumn(sqlite3_column_decltype(reading->get(), identity_->lead_count() + i)));
  }
  return {};
}

dral::errors::Result<Statement*> TableRows::Reading() {
  // The rowid order's text stays the same, and its statement is made once;
  // a keyed one's changes once rows were handed out.
  std::string text = "SELECT " + identity_->lead() + ", * FROM " + table_ + identity_->Remaining();
  if (!select_ || text != select_text_) {
    auto reading = db_->Prepare(text);
    if (!reading) return reading.error();
    select_ = std::move(*reading);
    select_text_ = std::move(text);
  }
  if (auto bound = identity_->BindRemaining(*select_); !bound) return bound.error();
  return &*select_;
}

void TableRows::Skipped(std::string shown) {
  if (!skipped_) skipped_ = std::move(shown);
}

bool TableRows::SkipUnreadable(const dral::errors::Error& cause) {
  // Only the identity of the next row is computed, not its values.
  auto next = db_->Prepare("SELECT " + identity_->lead() + " FROM " + table_ + identity_->Remaining() + " LIMIT 1");
  if (!next || !identity_->BindRemaining(*next)) return false;
  auto row = next->Step();
  if (!row || !*row) return false;
  std::optional<std::string> named = identity_->Named(next->get());
  if (!named) return false;
  dral::logging::V(4).Error(cause, "failed to scan row", {"table", table_, "row", *named});
  Skipped(std::move(*named));
  if (!identity_->Advance(next->get())) exhausted_ = true;
  return true;
}

dral::errors::Result<CollectedBatch> TableRows::Read(BatchLimits limits) {
  if (!prepared_) {
    if (auto ready = Prepare(); !ready) return ready.error();
  }
  if (db_->deadline().Expired()) {
    return dral::logging::Failed("failed to collect data from table", DeadlineError(db_->deadline()),
                                 "context is done");
  }

  // Every row names its table; the text is encoded once per batch.
  CollectedBatch out{BatchBuilder(keys_, {{"@table", table_}})};
  if (exhausted_) return out;
  const int lead = identity_->lead_count();
  const int key_first = identity_->key_first();
  out.key_width = identity_->key_width();
  // The bound plus one row of slack: the row that crosses it is encoded
  // before it is taken back. Pages are only touched as they are written.
  (void)out.batch.Reserve(limits.max_bytes + (64 << 10));
  out.rowids.reserve(limits.max_rows);
  out.keys.Reserve(limits.max_rows * out.key_width);

  std::vector<Value> values(keys_.size());
  // One pass per reading statement: a row that cannot be read ends it, and
  // the next pass begins after that row. A pass also ends after
  // kRowsPerRead rows, so that the read lock it holds is short: the deletes,
  // on a connection of their own, commit only while no read is open.
  while (!exhausted_) {
    auto reading = Reading();
    if (!reading) return CollectFailed(reading.error(), "query failed");
    Statement& select = **reading;
    // No commit of the deletes starts while this pass reads: it would wait
    // for the pass's read lock, and new reads for it.
    const std::lock_guard gate(read_gate_);
    // Whatever way this ends, the statement is reset: its read lock on the
    // database goes while the batch is at the service.
    struct Reset {
      Statement& statement;
      ~Reset() { statement.Reset(); }
    } reset{select};
    sqlite3_stmt* stmt = select.get();

    std::optional<dral::errors::Error> unreadable;
    bool paused = false;
    for (size_t read = 0; out.rows() < limits.max_rows; ++read) {
      if (read == kRowsPerRead) {
        paused = true;
        break;
      }
      auto row = select.Step();
      if (!row) {
        if (!RowCannotBeRead(stmt)) return CollectFailed(row.error(), "read query failed");
        unreadable = row.error();
        break;
      }
      if (!*row) {
        exhausted_ = true;
        return out;
      }
      if (!ReadRow(stmt, lead, time_columns_, values)) {
        unreadable = dral::errors::Error(sqlite3_errmsg(sqlite3_db_handle(stmt)));
        break;
      }
      const int64_t rowid = identity_->RowidOf(stmt);
      const size_t keys_before = out.keys.size();
      bool stored = true;
      for (size_t i = 0; i < out.key_width && stored; ++i) {
        stored = out.keys.Add(stmt, key_first + static_cast<int>(i));
      }
      if (!stored) {
        out.keys.Resize(keys_before);
        unreadable = dral::errors::Error("out of memory");
        break;
      }
      if (!identity_->Advance(stmt)) exhausted_ = true;

      auto added = out.batch.AddRow(values, limits.max_row_bytes);
      if (!added) {
        // Stays in the table; the rows after it go on.
        if (added.error().kind() == dral::errors::Kind::kTooLarge) {
          const std::string named = identity_->Named(stmt).value_or("a row");
          dral::logging::V(4).Error(added.error(), "failed to marshal object", {"table", table_, "row", named});
          Skipped(named);
        } else {
          const dral::logging::LoggerImpl log = dral::logging::V(4);
          std::string described = "[" + out.batch.Describe(values) + "]";
          if (log.Accepted())
            log.Error(added.error(), "failed to marshal object", {"table", table_, "data", described});
          Skipped(std::move(described));
        }
        out.keys.Resize(keys_before);
        continue;
      }
      out.rowids.push_back(rowid);
      // Over the byte bound: the row waits for the next batch, unless it is
      // alone.
      if (out.batch.document().size() > limits.max_bytes && out.rows() > 1) {
        PutBack(out, out.rows() - 1);
        break;
      }
    }
    if (paused) continue;
    if (!unreadable) return out;
    select.Reset();
    if (!SkipUnreadable(*unreadable)) return CollectFailed(*unreadable, "read query failed");
  }
  return out;
}

void TableRows::PutBack(CollectedBatch& rows, size_t keep) {
  if (keep == 0 || keep >= rows.rows()) return;
  rows.batch.Truncate(keep);
  rows.rowids.resize(keep);
  rows.keys.Resize(keep * rows.key_width);
  identity_->PutBack(rows, keep);
  exhausted_ = false;
}

dral::errors::Status TableRows::Delete(Database& db, const std::function<std::optional<AcceptedRows>()>& next,
                                       bool reading_goes_on) const {
  return InTransaction(db, read_gate_, reading_goes_on, [&]() -> dral::errors::Status {
    while (const std::optional<AcceptedRows> accepted = next()) {
      if (auto deleted = identity_->Delete(db, *accepted); !deleted) return deleted;
    }
    return {};
  });
}

dral::errors::Status TableRows::ProveDelete(Database& db, const CollectedBatch& rows) const {
  // The lock that the delete's commit will need: in a rollback journal mode
  // BEGIN EXCLUSIVE waits (under the deadline) until no other connection
  // reads, as a commit must; in WAL mode, where readers never hold up a
  // commit, it is the write lock of BEGIN IMMEDIATE. A connection that may
  // not write the file (a read-only file, a WAL database whose -wal or -shm
  // file belongs to another user) fails here already.
  if (auto begun = db.Exec("BEGIN EXCLUSIVE"); !begun) return begun;
  // The delete itself, as the deleter will run it: a trigger that refuses
  // it fails it, and in a rollback journal mode the original of every page
  // it changes goes to the journal beside the file (which a full file system
  // or a directory the user may not write refuses).
  dral::errors::Status deleted = identity_->Delete(db, AcceptedRows{&rows, 0, rows.rows()});
  // Rolled back: the changed pages reached only the connection's cache (it
  // does not spill) and the journal, so the database file stays byte for
  // byte as it was.
  dral::errors::Status ended = db.Rollback();
  if (!deleted) return deleted;
  return ended;
}

}  // namespace database::internal
