#include "cmd/plugin/telemetry/database/internal/table_drainer.h"

#include <algorithm>
#include <span>

#include "cmd/plugin/telemetry/database/time_text.h"
#include "plugin-runtime/base/ascii.h"

namespace database::internal {

namespace {


// Columns whose text is read as a point in time: declared exactly DATE,
// DATETIME or TIMESTAMP, in any letter case.
bool IsTimeColumn(const char* declared) {
  if (!declared) return false;
  return base::EqualsIgnoringCase(declared, "DATE") || base::EqualsIgnoringCase(declared, "DATETIME") ||
         base::EqualsIgnoringCase(declared, "TIMESTAMP");
}

// A name that reaches the rowid and is not hidden by a column of that name,
// or "" when the table's columns hide all three.
std::string RowidName(const std::vector<std::string>& columns) {
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    if (std::none_of(columns.begin(), columns.end(),
                     [&](const std::string& column) { return base::EqualsIgnoringCase(column, name); })) {
      return name;
    }
  }
  return "";
}

// Reads the current row's columns from `first` on into `values` (one per
// column; the slot after them holds the table name). Text and blobs stay in
// SQLite's memory until the next step.
bool ReadRow(sqlite3_stmt* stmt, int first, const std::vector<bool>& time_columns, std::vector<Value>& values) {
  for (size_t j = 0; j < time_columns.size(); ++j) {
    const int column = first + static_cast<int>(j);
    switch (sqlite3_column_type(stmt, column)) {
      case SQLITE_INTEGER:
        values[j] = static_cast<int64_t>(sqlite3_column_int64(stmt, column));
        break;
      case SQLITE_FLOAT:
        values[j] = sqlite3_column_double(stmt, column);
        break;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (!text) return false;  // out of memory
        const std::string_view bytes(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
        std::optional<Time> when;
        if (time_columns[j]) when = ParseTimeText(bytes);
        values[j] = when ? Value(*when) : Value(Text{bytes});
        break;
      }
      case SQLITE_BLOB: {
        const int size = sqlite3_column_bytes(stmt, column);
        if (size == 0) {
          values[j] = Null{};  // an empty byte string counts as no value
          break;
        }
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, column));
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

std::unexpected<errors::Error> ListingFailed(const errors::Error& cause) {
  return logging::Failed("failed to connect to database", cause, "failed to query table names");
}

errors::Result<std::vector<std::string>> listTables(const deadline::Deadline&, Database& db) {
  auto stmt = db.Prepare("SELECT name FROM sqlite_master WHERE type='table'");
  if (!stmt) return ListingFailed(stmt.error());
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return logging::Failed("failed to connect to database", row.error(), "failed to list table name");
    if (!*row) return names;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    if (!name) {
      return logging::Failed("failed to connect to database", errors::Error("table name is not a text"),
                             "failed to scan table name from row");
    }
    names.emplace_back(name, static_cast<size_t>(sqlite3_column_bytes(stmt->get(), 0)));
  }
}

std::unexpected<errors::Error> tableDrainer::CollectFailed(const errors::Error& cause, std::string_view what) const {
  return logging::Failed("failed to collect data from table", cause, what, {"table", table_});
}

errors::Status tableDrainer::Prepare() {
  // The table name is the constant the caller matched byte for byte; it is
  // never outside input.
  auto plain = db_->Prepare("SELECT * FROM " + table_);
  if (!plain) return CollectFailed(plain.error(), "query failed");
  const int count = sqlite3_column_count(plain->get());
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(plain->get(), i);
    if (!name) return CollectFailed(errors::Error("out of memory"), "failed to get columns");
    keys_.emplace_back(name);
  }

  // The rowid orders the batches and names the rows to delete. The largest
  // one now is where this drain stops: rows recorded later get larger ones.
  rowid_column_ = RowidName(keys_);
  if (!rowid_column_.empty()) {
    auto last = db_->Prepare("SELECT max(" + rowid_column_ + ") FROM " + table_);
    if (!last && last.error().message().starts_with("no such column")) {
      rowid_column_.clear();  // a table WITHOUT ROWID
    } else if (!last) {
      return CollectFailed(last.error(), "query failed");
    } else {
      auto row = last->Step();
      if (!row) return CollectFailed(row.error(), "query failed");
      if (sqlite3_column_type(last->get(), 0) == SQLITE_NULL) exhausted_ = true;  // no rows at all
      last_ = sqlite3_column_int64(last->get(), 0);
    }
  }
  if (rowid_column_.empty()) {
    select_ = std::move(*plain);
  } else {
    auto ordered = db_->Prepare("SELECT " + rowid_column_ + ", * FROM " + table_ + " WHERE " + rowid_column_ +
                                " > ?1 AND " + rowid_column_ + " <= ?2 ORDER BY " + rowid_column_);
    if (!ordered) return CollectFailed(ordered.error(), "query failed");
    select_ = std::move(*ordered);
  }
  const int first = rowid_column_.empty() ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    time_columns_.push_back(IsTimeColumn(sqlite3_column_decltype(select_->get(), first + i)));
  }
  keys_.push_back("@table");
  prepared_ = true;
  return {};
}

errors::Result<CollectedBatch> tableDrainer::collect(const deadline::Deadline& deadline, BatchLimits limits) {
  log_.Info("collecting data from table");
  if (!prepared_) {
    if (auto ready = Prepare(); !ready) return std::unexpected(ready.error());
  }
  if (deadline.Expired()) {
    return logging::Failed("failed to collect data from table", DeadlineError(deadline), "context is done");
  }

  CollectedBatch out{BatchBuilder(keys_)};
  if (exhausted_) return out;
  const bool by_rowid = !rowid_column_.empty();
  // The bound plus one row of slack: the row that crosses it is encoded
  // before it is taken back. Pages are only touched as they are written.
  if (by_rowid) (void)out.batch.Reserve(limits.max_bytes + (64 << 10));
  out.rowids.reserve(by_rowid ? limits.max_rows : 0);
  if (by_rowid) {
    if (auto bound = select_->Bind(1, after_); !bound) return CollectFailed(bound.error(), "query failed");
    if (auto bound = select_->Bind(2, last_); !bound) return CollectFailed(bound.error(), "query failed");
  }
  // Whatever way this ends, the statement is reset: its read lock on the
  // database goes while the batch is at the service.
  struct Reset {
    Statement& statement;
    ~Reset() { statement.Reset(); }
  } reset{*select_};

  const int first = by_rowid ? 1 : 0;
  std::vector<Value> values(keys_.size());
  values.back() = Text{table_};
  for (;;) {
    // A table without rowid goes whole, as one batch.
    if (by_rowid && out.rows() >= limits.max_rows) break;
    auto row = select_->Step();
    if (!row) return CollectFailed(row.error(), "read query failed");
    if (!*row) {
      exhausted_ = true;
      break;
    }
    if (!ReadRow(select_->get(), first, time_columns_, values)) {
      return CollectFailed(errors::Error(sqlite3_errmsg(sqlite3_db_handle(select_->get()))), "failed to scan row");
    }
    out.rowids.push_back(by_rowid ? sqlite3_column_int64(select_->get(), 0) : 0);

    if (!out.encode_failure) {
      auto added = out.batch.AddRow(values);
      if (added) {
        // Over the byte bound: the row waits for the next batch, unless it
        // is alone.
        if (by_rowid && out.batch.document().size() > limits.max_bytes && out.rows() > 1) {
          out.batch.Truncate(out.rows() - 1);
          out.rowids.pop_back();
          break;
        }
        continue;
      }
      // This batch will not be sent. The rows so far stand in the document
      // as they are; the rest is described.
      out.encode_failure = added.error();
      out.described.assign(out.batch.document().substr(0, out.batch.document().size() - 1));
      if (out.batch.rows() > 0) out.described += ',';
    } else {
      out.described += ',';
    }
    out.described += out.batch.Describe(values);
    if (by_rowid && out.described.size() > limits.max_bytes) break;
  }
  if (out.encode_failure) out.described += ']';
  if (!out.rowids.empty()) after_ = out.rowids.back();
  return out;
}

void tableDrainer::PutBack(CollectedBatch& rows, size_t keep) {
  if (keep == 0 || keep >= rows.rows() || rowid_column_.empty()) return;
  rows.batch.Truncate(keep);
  rows.rowids.resize(keep);
  after_ = rows.rowids.back();
  exhausted_ = false;
}

namespace {

// Deletes the rows with these rowids (ascending), run by run of consecutive
// numbers, inside one transaction: all of them or none.
errors::Status DeleteRows(Database& db, const std::string& table, const std::string& rowid_column,
                          std::span<const int64_t> rowids) {
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun) return begun;
  auto fail = [&](const errors::Error& cause) -> errors::Status {
    // May itself be refused once the deadline has passed; closing the
    // database then rolls the transaction back.
    (void)db.Exec("ROLLBACK");
    return std::unexpected(cause);
  };
  auto stmt = db.Prepare("DELETE FROM " + table + " WHERE " + rowid_column + " BETWEEN ?1 AND ?2");
  if (!stmt) return fail(stmt.error());
  for (size_t i = 0; i < rowids.size();) {
    size_t end = i + 1;
    while (end < rowids.size() && rowids[end - 1] != INT64_MAX && rowids[end] == rowids[end - 1] + 1) ++end;
    if (auto bound = stmt->Bind(1, rowids[i]); !bound) return fail(bound.error());
    if (auto bound = stmt->Bind(2, rowids[end - 1]); !bound) return fail(bound.error());
    if (auto done = stmt->Step(); !done) return fail(done.error());
    stmt->Reset();
    i = end;
  }
  if (auto committed = db.Exec("COMMIT"); !committed) return fail(committed.error());
  return {};
}

}  // namespace

SendOutcome tableDrainer::send(const deadline::Deadline& deadline, const CollectedBatch& rows,
                               std::string_view document, BatchWriter& lbWriter) {
  log_.Info("sending data to Lum Brook");
  if (rows.encode_failure) {
    logging::V(4).Error(*rows.encode_failure, "failed to marshal object", {"data", rows.described});
    return SendOutcome::kFailed;
  }
  if (auto sent = lbWriter.Write(deadline, document); !sent) {
    // The whole batch is copied into the line only when some destination
    // takes it.
    const logging::LoggerImpl log = logging::V(4);
    if (log.Accepted()) {
      log.Error(sent.error(), "failed to send data to Lum Brook", {"table", table_, "data", document});
    }
    return lbWriter.RefusedAsTooLarge(sent.error()) ? SendOutcome::kTooLarge : SendOutcome::kFailed;
  }
  log_.Info("successfully sent telemetry data");
  return SendOutcome::kAccepted;
}

errors::Status tableDrainer::clean(const deadline::Deadline& deadline, const CollectedBatch& rows, size_t first,
                                   size_t last) {
  log_.Info("cleaning data from table");
  // A table without rowid offers no way to name rows: it was read whole and
  // is emptied whole.
  // The delete may run under a deadline of its own (see Drain); the
  // drain's comes back afterwards.
  struct Restore {
    Database& db;
    const deadline::Deadline& previous;
    ~Restore() { db.SetDeadline(previous); }
  } restore{*db_, db_->deadline()};
  db_->SetDeadline(deadline);
  const std::span<const int64_t> rowids = std::span(rows.rowids).subspan(first, last - first);
  const errors::Status deleted =
      rowid_column_.empty() ? db_->Exec("DELETE FROM " + table_) : DeleteRows(*db_, table_, rowid_column_, rowids);
  if (!deleted) {
    return logging::Failed("failed to clean data from the table", deleted.error(), "failed to clean data from table",
                           {"table", table_});
  }
  log_.Info("successfully cleaned data from table");
  return {};
}

}  // namespace database::internal
