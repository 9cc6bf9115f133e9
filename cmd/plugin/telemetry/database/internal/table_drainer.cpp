#include "cmd/plugin/telemetry/database/internal/table_drainer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "cmd/plugin/telemetry/database/time_text.h"
#include "plugin-runtime/log/writer.h"

namespace database::internal {

namespace {

// Large values (a whole batch) are copied into a log line only when some
// destination takes that line.
bool LineTaken(const logging::LoggerImpl& log) { return logging::DefaultWriter().Accepts(log.Enabled()); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Columns whose text is read as a point in time: declared exactly DATE,
// DATETIME or TIMESTAMP, in any letter case.
bool IsTimeColumn(const char* declared) {
  if (!declared) return false;
  std::string upper(declared);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper == "DATE" || upper == "DATETIME" || upper == "TIMESTAMP";
}

// A name that reaches the rowid and is not hidden by a column of that name,
// or "" when the table's columns hide all three.
std::string RowidName(const std::vector<std::string>& columns) {
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    if (std::none_of(columns.begin(), columns.end(),
                     [&](const std::string& column) { return EqualsIgnoringCase(column, name); })) {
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

errors::Result<std::vector<std::string>> listTables(const deadline::Deadline&, Database& db) {
  auto stmt = db.Prepare("SELECT name FROM sqlite_master WHERE type='table'");
  if (!stmt) {
    logging::V(4).Error(stmt.error(), "failed to query table names");
    return errors::New("failed to connect to database");
  }
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->Step();
    if (!row) {
      logging::V(4).Error(row.error(), "failed to list table name");
      return errors::New("failed to connect to database");
    }
    if (!*row) return names;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    if (!name) {
      logging::V(4).Error(errors::Error("table name is not a text"), "failed to scan table name from row");
      return errors::New("failed to connect to database");
    }
    names.emplace_back(name, static_cast<size_t>(sqlite3_column_bytes(stmt->get(), 0)));
  }
}

errors::Result<CollectedBatch> tableDrainer::collect(const deadline::Deadline& deadline) {
  log_.Info("collecting data from table");
  const auto query_failed = [&](const errors::Error& cause, std::string_view what) {
    logging::V(4).Error(cause, what, {"table", table_});
    return errors::New("failed to collect data from table");
  };

  // The table name is the constant the caller matched byte for byte; it is
  // never outside input.
  const std::string select_all = "SELECT * FROM " + table_;
  auto plain = db_->Prepare(select_all);
  if (!plain) return query_failed(plain.error(), "query failed");
  std::vector<std::string> columns;
  const int count = sqlite3_column_count(plain->get());
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(plain->get(), i);
    if (!name) return query_failed(errors::Error("out of memory"), "failed to get columns");
    columns.emplace_back(name);
  }

  // Read the rowid in front of the columns, so that exactly the rows read can
  // be deleted later.
  std::string rowid_column = RowidName(columns);
  std::optional<Statement> stmt;
  if (!rowid_column.empty()) {
    auto with_rowid = db_->Prepare("SELECT " + rowid_column + ", * FROM " + table_);
    if (with_rowid) {
      stmt = std::move(*with_rowid);
    } else if (with_rowid.error().message().starts_with("no such column")) {
      rowid_column.clear();  // a table WITHOUT ROWID
    } else {
      return query_failed(with_rowid.error(), "query failed");
    }
  }
  if (!stmt) stmt = std::move(*plain);
  const int first = rowid_column.empty() ? 0 : 1;

  std::vector<bool> time_columns;
  for (int i = 0; i < count; ++i) time_columns.push_back(IsTimeColumn(sqlite3_column_decltype(stmt->get(), first + i)));

  if (deadline.Expired()) {
    logging::V(4).Error(DeadlineError(deadline), "context is done");
    return errors::New("failed to collect data from table");
  }

  std::vector<std::string> keys = columns;
  keys.push_back("@table");
  CollectedBatch out{BatchBuilder(keys)};
  out.rowid_column = rowid_column;
  std::vector<Value> values(keys.size());
  values.back() = Text{table_};
  for (;;) {
    auto row = stmt->Step();
    if (!row) return query_failed(row.error(), "read query failed");
    if (!*row) break;
    ++out.rows_read;
    if (first) out.rowids.Add(sqlite3_column_int64(stmt->get(), 0));
    // Once a row cannot be encoded the batch will not be sent; the rest is
    // still read so that a read failure is reported as such.
    if (out.encode_failure) continue;
    if (!ReadRow(stmt->get(), first, time_columns, values)) {
      return query_failed(errors::Error(sqlite3_errmsg(sqlite3_db_handle(stmt->get()))), "failed to scan row");
    }
    if (auto added = out.batch.AddRow(values); !added) {
      out.encode_failure = added.error();
      out.failed_row = out.batch.Describe(values);
    }
  }
  return out;
}

errors::Status tableDrainer::send(const deadline::Deadline& deadline, const CollectedBatch& rows,
                                  lumbrook::BatchWriter& lbWriter) {
  log_.Info("sending data to Lum Brook");
  if (rows.encode_failure) {
    logging::V(4).Error(*rows.encode_failure, "failed to marshal object", {"data", rows.failed_row});
    return errors::New("failed to send telemetry data");
  }
  const std::string_view document = rows.batch.document();
  if (auto sent = lbWriter.Write(deadline, document); !sent) {
    const logging::LoggerImpl log = logging::V(4);
    if (LineTaken(log)) log.Error(sent.error(), "failed to send data to Lum Brook", {"table", table_, "data", document});
    return errors::New("failed to send telemetry data");
  }
  log_.Info("successfully sent telemetry data");
  return {};
}

namespace {

// Deletes the runs of rowids inside one transaction: all of them or none.
errors::Status DeleteRows(Database& db, const std::string& table, const CollectedBatch& rows) {
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun) return begun;
  auto fail = [&](const errors::Error& cause) -> errors::Status {
    // May itself be refused once the deadline has passed; closing the
    // database then rolls the transaction back.
    (void)db.Exec("ROLLBACK");
    return std::unexpected(cause);
  };
  auto stmt = db.Prepare("DELETE FROM " + table + " WHERE " + rows.rowid_column + " BETWEEN ?1 AND ?2");
  if (!stmt) return fail(stmt.error());
  for (const auto& [low, high] : rows.rowids.runs()) {
    if (auto bound = stmt->Bind(1, low); !bound) return fail(bound.error());
    if (auto bound = stmt->Bind(2, high); !bound) return fail(bound.error());
    if (auto done = stmt->Step(); !done) return fail(done.error());
    stmt->Reset();
  }
  if (auto committed = db.Exec("COMMIT"); !committed) return fail(committed.error());
  return {};
}

}  // namespace

errors::Status tableDrainer::clean(const deadline::Deadline&, const CollectedBatch& rows) {
  log_.Info("cleaning data from table");
  // A table without rowid offers no way to name the rows read: it is
  // emptied as a whole.
  errors::Status deleted = rows.rowid_column.empty() ? db_->Exec("DELETE FROM " + table_)
                                                     : DeleteRows(*db_, table_, rows);
  if (!deleted) {
    logging::V(4).Error(deleted.error(), "failed to clean data from table", {"table", table_});
    return errors::New("failed to clean data from the table");
  }
  log_.Info("successfully cleaned data from table");
  return {};
}

}  // namespace database::internal
