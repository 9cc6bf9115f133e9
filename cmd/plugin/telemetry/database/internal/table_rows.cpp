#include "cmd/plugin/telemetry/database/internal/table_rows.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "cmd/plugin/telemetry/database/time_text.h"
#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/log/log.h"

namespace database::internal {

namespace {

// The most rows one reading statement steps through before it is reset and
// made again after the last row read: a few milliseconds of reading and
// encoding.
constexpr size_t kRowsPerRead = 1024;

// The name between double quotes, each of its double quotes doubled: a
// column name read from the file cannot change the statement it is put in.
std::string Quoted(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Joined(const std::vector<std::string>& parts, std::string_view between = ", ") {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += between;
    joined += part;
  }
  return joined;
}

// "?first, ?first+1, ..." for `count` parameters.
std::string Parameters(int first, size_t count) {
  std::vector<std::string> parameters;
  for (size_t i = 0; i < count; ++i) parameters.push_back("?" + std::to_string(first + static_cast<int>(i)));
  return Joined(parameters);
}

// "c1 IS ?first COLLATE BINARY AND ...": the same value, byte for byte.
std::string SameValues(const std::vector<std::string>& columns, int first) {
  std::vector<std::string> terms;
  for (size_t i = 0; i < columns.size(); ++i) {
    terms.push_back(columns[i] + " IS ?" + std::to_string(first + static_cast<int>(i)) + " COLLATE BINARY");
  }
  return Joined(terms, " AND ");
}

// Copies a column of the current row; false when memory runs out.
bool Store(sqlite3_stmt* stmt, int column, StoredValue& value) {
  value = StoredValue{.type = sqlite3_column_type(stmt, column)};
  switch (value.type) {
    case SQLITE_INTEGER:
      value.integer = sqlite3_column_int64(stmt, column);
      return true;
    case SQLITE_FLOAT:
      value.real = sqlite3_column_double(stmt, column);
      return true;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* bytes =
          value.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, column)) : sqlite3_column_blob(stmt, column);
      const int size = sqlite3_column_bytes(stmt, column);
      // No pointer is an empty blob, or memory running out.
      if (!bytes) return value.type == SQLITE_BLOB && size == 0;
      value.bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
      return true;
    }
    default:
      return true;
  }
}

// Binds a value of the type SQLite stored: `bytes` for a text or blob.
int BindTyped(sqlite3_stmt* stmt, int index, int type, int64_t integer, double real, std::string_view bytes,
              bool copy) {
  const auto keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  switch (type) {
    case SQLITE_INTEGER:
      return sqlite3_bind_int64(stmt, index, integer);
    case SQLITE_FLOAT:
      return sqlite3_bind_double(stmt, index, real);
    case SQLITE_TEXT:
      return sqlite3_bind_text64(stmt, index, bytes.data(), bytes.size(), keep, SQLITE_UTF8);
    case SQLITE_BLOB:
      return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), keep);
    default:
      return sqlite3_bind_null(stmt, index);
  }
}

// Binds a stored value; `copy` when the value may go before the statement
// is done with it.
dral::errors::Status Bind(sqlite3_stmt* stmt, int index, const StoredValue& value, bool copy) {
  if (BindTyped(stmt, index, value.type, value.integer, value.real, value.bytes, copy) != SQLITE_OK) {
    return dral::errors::New(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  return {};
}

dral::errors::Status BindAll(sqlite3_stmt* stmt, int first, std::span<const StoredValue> values, bool copy) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (auto bound = Bind(stmt, first + static_cast<int>(i), values[i], copy); !bound) return bound;
  }
  return {};
}

// A readable form of stored values for log lines: "[1,\"a\",null]".
std::string Shown(std::span<const StoredValue> values) {
  std::string shown = "[";
  for (const StoredValue& value : values) {
    if (shown.size() > 1) shown += ',';
    Value as;
    switch (value.type) {
      case SQLITE_INTEGER:
        as = value.integer;
        break;
      case SQLITE_FLOAT:
        as = value.real;
        break;
      case SQLITE_TEXT:
        as = Text{value.bytes};
        break;
      case SQLITE_BLOB:
        as = Blob{value.bytes};
        break;
      default:
        as = Null{};
    }
    if (!AppendValue(shown, as)) shown += value.real > 0 ? "+Inf" : "-Inf";
  }
  return shown + "]";
}

// A step failure that belongs to the row being computed rather than to the
// statement or the database: a value over SQLite's length limit, or memory
// running out under the heap limit.
bool RowCannotBeRead(sqlite3_stmt* stmt) {
  const int code = sqlite3_errcode(sqlite3_db_handle(stmt));
  return code == SQLITE_TOOBIG || code == SQLITE_NOMEM;
}

// The number every change of the schema increases, and VACUUM too.
dral::errors::Result<int64_t> SchemaVersion(Database& db) {
  auto stmt = db.Prepare("PRAGMA schema_version");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return dral::errors::New("no schema version");
  return static_cast<int64_t>(sqlite3_column_int64(stmt->get(), 0));
}

// Runs `work` inside one write transaction: all of it or none. The commit
// runs holding `commit_gate`.
template <typename Work>
dral::errors::Status InTransaction(Database& db, std::mutex& commit_gate, Work&& work) {
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun) return begun;
  dral::errors::Status done = work();
  if (done) {
    // The journal's sync, the longest step of a commit, is done before the
    // gate, while the reading goes on: the reading waits only for the pages
    // to be written to the database file.
    db.SyncJournal();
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

// A name that reaches the rowid and is not hidden by a column of that name,
// or "" when the table's columns hide all three.
std::string RowidName(const std::vector<std::string>& columns) {
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    if (std::none_of(columns.begin(), columns.end(),
                     [&](const std::string& column) { return dral::base::EqualsIgnoringCase(column, name); })) {
      return name;
    }
  }
  return "";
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

bool StoredValues::Add(sqlite3_stmt* stmt, int column) {
  Slot slot{.type = sqlite3_column_type(stmt, column), .integer = 0, .real = 0, .offset = bytes_.size(), .size = 0};
  if (slot.type == SQLITE_INTEGER) slot.integer = sqlite3_column_int64(stmt, column);
  if (slot.type == SQLITE_FLOAT) slot.real = sqlite3_column_double(stmt, column);
  if (slot.type == SQLITE_TEXT || slot.type == SQLITE_BLOB) {
    const void* bytes =
        slot.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, column)) : sqlite3_column_blob(stmt, column);
    slot.size = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
    // No pointer is an empty blob, or memory running out.
    if (!bytes && !(slot.type == SQLITE_BLOB && slot.size == 0)) return false;
    bytes_.append(static_cast<const char*>(bytes), slot.size);
  }
  slots_.push_back(slot);
  return true;
}

void StoredValues::Resize(size_t count) {
  if (count >= slots_.size()) return;
  bytes_.resize(slots_[count].offset);
  slots_.resize(count);
}

StoredValue StoredValues::Get(size_t i) const {
  const Slot& slot = slots_[i];
  return StoredValue{.type = slot.type, .integer = slot.integer, .real = slot.real,
                     .bytes = bytes_.substr(slot.offset, slot.size)};
}

std::vector<StoredValue> StoredValues::Get(size_t first, size_t count) const {
  std::vector<StoredValue> values;
  for (size_t i = first; i < first + count; ++i) values.push_back(Get(i));
  return values;
}

dral::errors::Status StoredValues::Bind(sqlite3_stmt* stmt, int index, size_t i) const {
  const Slot& slot = slots_[i];
  const std::string_view bytes = std::string_view(bytes_).substr(slot.offset, slot.size);
  if (BindTyped(stmt, index, slot.type, slot.integer, slot.real, bytes, false) != SQLITE_OK) {
    return dral::errors::New(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  return {};
}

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
    columns_.push_back(Quoted(name));
  }

  // The primary key's columns, and whether it is the rowid itself: an
  // INTEGER PRIMARY KEY has no index of its own, any other primary key has.
  std::vector<std::string> primary_key;
  bool key_has_index = false;
  bool key_not_null = true;  // every column of the key declared NOT NULL (always so WITHOUT ROWID)
  {
    auto pk = db_->Prepare("SELECT name, \"notnull\" FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
    if (!pk) return CollectFailed(pk.error(), "query failed");
    sqlite3_bind_text(pk->get(), 1, table_.c_str(), -1, SQLITE_TRANSIENT);
    for (;;) {
      auto row = pk->Step();
      if (!row) return CollectFailed(row.error(), "query failed");
      if (!*row) break;
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(pk->get(), 0));
      if (!name) return CollectFailed(dral::errors::Error("out of memory"), "failed to get columns");
      primary_key.push_back(Quoted(name));
      key_not_null = key_not_null && sqlite3_column_int64(pk->get(), 1) != 0;
    }
    auto index = db_->Prepare("SELECT count(*) FROM pragma_index_list(?1) WHERE origin = 'pk'");
    if (!index) return CollectFailed(index.error(), "query failed");
    sqlite3_bind_text(index->get(), 1, table_.c_str(), -1, SQLITE_TRANSIENT);
    auto row = index->Step();
    if (!row || !*row) return CollectFailed(row ? dral::errors::Error("no answer") : row.error(), "query failed");
    key_has_index = sqlite3_column_int64(index->get(), 0) > 0;
  }

  // How the rows are ordered and named, and the last one this drain takes:
  // rows recorded later come after it.
  bool empty = false;
  const std::string unhidden = RowidName(keys_);
  if (primary_key.size() == 1 && !key_has_index) {
    identity_ = Identity::kRowid;
    rowid_column_ = primary_key[0];
  } else if (!unhidden.empty()) {
    identity_ = Identity::kRowidAndValues;
    rowid_column_ = unhidden;
  } else if (!primary_key.empty() && key_not_null) {
    // Columns hide every name of the rowid, but a key without NULLs names
    // each row for good (a table WITHOUT ROWID, or one whose key columns
    // are NOT NULL).
    identity_ = Identity::kPrimaryKey;
  } else {
    // Nothing names the rows but every column's value, and rows equal under
    // IS but not byte for byte (1 and 1.0) could never be deleted exactly:
    // every run would send them again. Such a table is not read at all.
    refused_ = dral::errors::Error(
        "the columns rowid, _rowid_ and oid hide the rowid and no key without NULLs names the rows: "
        "the rows sent could not be deleted exactly");
    prepared_ = true;
    exhausted_ = true;
    return {};
  }
  if (identity_ == Identity::kRowidAndValues) {
    auto version = SchemaVersion(*db_);
    if (!version) return CollectFailed(version.error(), "query failed");
    schema_version_ = *version;
  }
  if (!rowid_column_.empty()) {
    auto last = db_->Prepare("SELECT max(" + rowid_column_ + ") FROM " + table_);
    if (!last && last.error().message().starts_with("no such column") && !primary_key.empty()) {
      rowid_column_.clear();  // a table WITHOUT ROWID
      identity_ = Identity::kPrimaryKey;
    } else if (!last) {
      return CollectFailed(last.error(), "query failed");
    } else {
      auto row = last->Step();
      if (!row) return CollectFailed(row.error(), "query failed");
      empty = sqlite3_column_type(last->get(), 0) == SQLITE_NULL;
      last_ = sqlite3_column_int64(last->get(), 0);
    }
  }

  switch (identity_) {
    case Identity::kRowid:
      lead_ = 1;
      break;
    case Identity::kRowidAndValues:
      lead_ = 1;
      key_first_ = 1;
      key_width_ = columns_.size();
      break;
    case Identity::kPrimaryKey:
      key_columns_ = primary_key;
      lead_ = static_cast<int>(key_columns_.size());
      key_width_ = key_columns_.size();
      break;
  }
  std::string descending;
  for (const std::string& column : key_columns_) descending += (descending.empty() ? "" : ", ") + column + " DESC";
  if (!key_columns_.empty()) {
    auto last = db_->Prepare("SELECT " + Joined(key_columns_) + " FROM " + table_ + " ORDER BY " + descending +
                             " LIMIT 1");
    if (!last) return CollectFailed(last.error(), "query failed");
    auto row = last->Step();
    if (!row) return CollectFailed(row.error(), "query failed");
    empty = !*row;
    last_key_.resize(key_columns_.size());
    for (size_t i = 0; i < key_columns_.size() && !empty; ++i) {
      if (!Store(last->get(), static_cast<int>(i), last_key_[i])) {
        return CollectFailed(dral::errors::Error("out of memory"), "query failed");
      }
    }
  }
  if (empty) exhausted_ = true;  // no rows at all

  // The rowid orders prepare their reading statement once; it learns the
  // columns' declared types for the keyed orders too.
  auto reading = db_->Prepare(
      rowid_column_.empty()
          ? "SELECT " + (lead_ > 0 ? Joined(key_columns_) + ", " : std::string()) + "* FROM " + table_ + " LIMIT 0"
          : "SELECT " + rowid_column_ + ", * FROM " + table_ + Remaining());
  if (!reading) return CollectFailed(reading.error(), "query failed");
  for (int i = 0; i < count; ++i) {
    time_columns_.push_back(IsTimeColumn(sqlite3_column_decltype(reading->get(), lead_ + i)));
  }
  if (!rowid_column_.empty()) select_ = std::move(*reading);
  prepared_ = true;
  return {};
}

std::string TableRows::Remaining() const {
  const std::string order = rowid_column_.empty() ? Joined(key_columns_) : rowid_column_;
  if (!rowid_column_.empty()) {
    return " WHERE " + order + " >= ?1 AND " + order + " <= ?2 ORDER BY " + order;
  }
  // The key holds no NULL (a table WITHOUT ROWID, or columns declared NOT
  // NULL), so row values compare it (and its index serves the order).
  const size_t width = key_columns_.size();
  const int last_first = 1 + static_cast<int>(width);
  std::string where;
  if (!after_key_.empty()) where = "(" + order + ") > (" + Parameters(1, width) + ") AND ";
  where += "(" + order + ") <= (" + Parameters(last_first, width) + ")";
  return " WHERE " + where + " ORDER BY " + order;
}

dral::errors::Status TableRows::BindRemaining(Statement& stmt) const {
  if (!rowid_column_.empty()) {
    if (auto bound = stmt.Bind(1, next_); !bound) return bound;
    return stmt.Bind(2, last_);
  }
  if (auto bound = BindAll(stmt.get(), 1, after_key_, true); !bound) return bound;
  return BindAll(stmt.get(), 1 + static_cast<int>(key_columns_.size()), last_key_, true);
}

dral::errors::Result<Statement*> TableRows::Reading() {
  // The rowid order's statement is made once; a keyed one's text depends on
  // whether rows were handed out yet.
  if (rowid_column_.empty()) {
    auto reading = db_->Prepare("SELECT " + (lead_ > 0 ? Joined(key_columns_) + ", " : std::string()) + "* FROM " +
                                table_ + Remaining());
    if (!reading) return std::unexpected(reading.error());
    select_ = std::move(*reading);
  }
  if (auto bound = BindRemaining(*select_); !bound) return std::unexpected(bound.error());
  return &*select_;
}

void TableRows::Advance(sqlite3_stmt* stmt, int64_t rowid) {
  if (!rowid_column_.empty()) {
    // The largest rowid there is: nothing can come after it.
    if (rowid == INT64_MAX) {
      exhausted_ = true;
    } else {
      next_ = rowid + 1;
    }
    return;
  }
  after_key_.resize(key_columns_.size());
  for (size_t i = 0; i < key_columns_.size(); ++i) (void)Store(stmt, key_first_ + static_cast<int>(i), after_key_[i]);
}

std::string TableRows::Named(int64_t rowid, std::span<const StoredValue> key) const {
  if (!rowid_column_.empty()) return "rowid " + std::to_string(rowid);
  return "key " + Shown(key);
}

void TableRows::Skipped(std::string shown) {
  if (!skipped_) skipped_ = std::move(shown);
}

bool TableRows::SkipUnreadable(const dral::errors::Error& cause) {
  // Only the identity of the next row is computed, not its values.
  const size_t width = key_columns_.size();
  auto next = db_->Prepare("SELECT " + (rowid_column_.empty() ? Joined(key_columns_) : rowid_column_) + " FROM " +
                           table_ + Remaining() + " LIMIT 1");
  if (!next || !BindRemaining(*next)) return false;
  auto row = next->Step();
  if (!row || !*row) return false;
  const int64_t rowid = rowid_column_.empty() ? 0 : sqlite3_column_int64(next->get(), 0);
  std::vector<StoredValue> key(width);
  for (size_t i = 0; i < width; ++i) {
    if (!Store(next->get(), static_cast<int>(i), key[i])) return false;
  }
  const std::string named = Named(rowid, key);
  dral::logging::V(4).Error(cause, "failed to scan row", {"table", table_, "row", named});
  Skipped(named);
  if (!rowid_column_.empty()) {
    Advance(next->get(), rowid);
  } else {
    after_key_ = std::move(key);
  }
  return true;
}

dral::errors::Result<CollectedBatch> TableRows::Read(const dral::deadline::Deadline& deadline, BatchLimits limits) {
  if (!prepared_) {
    if (auto ready = Prepare(); !ready) return std::unexpected(ready.error());
  }
  if (deadline.Expired()) {
    return dral::logging::Failed("failed to collect data from table", DeadlineError(deadline), "context is done");
  }

  // Every row names its table; the text is encoded once per batch.
  CollectedBatch out{BatchBuilder(keys_, {{"@table", table_}})};
  out.key_width = identity_ == Identity::kRowid ? 0 : key_width_;
  if (exhausted_) return out;
  // The bound plus one row of slack: the row that crosses it is encoded
  // before it is taken back. Pages are only touched as they are written.
  (void)out.batch.Reserve(limits.max_bytes + (64 << 10));
  out.rowids.reserve(limits.max_rows);
  out.keys.Reserve(limits.max_rows * out.key_width);
  const bool by_rowid = !rowid_column_.empty();

  std::vector<Value> values(keys_.size());
  // One pass per reading statement: a row that cannot be read ends it, and
  // the next pass begins after that row. A pass also ends after
  // kRowsPerRead rows, so that the read lock it holds is short: the deletes,
  // on a connection of their own, commit only while no read is open.
  for (;;) {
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
      if (!ReadRow(stmt, lead_, time_columns_, values)) {
        unreadable = dral::errors::Error(sqlite3_errmsg(sqlite3_db_handle(stmt)));
        break;
      }
      const int64_t rowid = by_rowid ? sqlite3_column_int64(stmt, 0) : 0;
      const size_t keys_before = out.keys.size();
      bool stored = true;
      for (size_t i = 0; i < out.key_width && stored; ++i) {
        stored = out.keys.Add(stmt, key_first_ + static_cast<int>(i));
      }
      if (!stored) {
        out.keys.Resize(keys_before);
        unreadable = dral::errors::Error("out of memory");
        break;
      }
      Advance(stmt, rowid);

      auto added = out.batch.AddRow(values, limits.max_row_bytes);
      if (!added) {
        // Stays in the table; the rows after it go on.
        const std::vector<StoredValue> key = out.keys.Get(keys_before, out.key_width);
        if (added.error().message() == kRowTooLong) {
          const std::string named = Named(rowid, key);
          dral::logging::V(4).Error(added.error(), "failed to marshal object", {"table", table_, "row", named});
          Skipped(named);
        } else {
          const dral::logging::LoggerImpl log = dral::logging::V(4);
          std::string described = "[" + out.batch.Describe(values) + "]";
          if (log.Accepted()) log.Error(added.error(), "failed to marshal object", {"table", table_, "data", described});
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
}

void TableRows::PutBack(CollectedBatch& rows, size_t keep) {
  if (keep == 0 || keep >= rows.rows()) return;
  rows.batch.Truncate(keep);
  rows.rowids.resize(keep);
  rows.keys.Resize(keep * rows.key_width);
  if (!rowid_column_.empty()) {
    next_ = rows.rowids.back() + 1;  // a row after it was read: it is below the largest rowid
  } else {
    after_key_ = rows.keys.Get((keep - 1) * rows.key_width, rows.key_width);
  }
  exhausted_ = false;
}

namespace {

// Deletes the rows with these rowids (ascending), run by run of consecutive
// numbers.
dral::errors::Status DeleteRowids(Database& db, const std::string& table, const std::string& rowid_column,
                            std::span<const int64_t> rowids) {
  auto stmt = db.Prepare("DELETE FROM " + table + " WHERE " + rowid_column + " BETWEEN ?1 AND ?2");
  if (!stmt) return std::unexpected(stmt.error());
  for (size_t i = 0; i < rowids.size();) {
    size_t end = i + 1;
    while (end < rowids.size() && rowids[end - 1] != INT64_MAX && rowids[end] == rowids[end - 1] + 1) ++end;
    if (auto bound = stmt->Bind(1, rowids[i]); !bound) return bound;
    if (auto bound = stmt->Bind(2, rowids[end - 1]); !bound) return bound;
    if (auto done = stmt->Step(); !done) return std::unexpected(done.error());
    stmt->Reset();
    i = end;
  }
  return {};
}

}  // namespace

dral::errors::Status TableRows::DeleteByValues(Database& db, std::span<const int64_t> rowids, const StoredValues& keys,
                                            size_t first, size_t width) const {
  const int n = static_cast<int>(width);
  std::string sql = "DELETE FROM " + table_ + " WHERE ";
  std::optional<Statement> moved;  // kRowidAndValues: a row VACUUM renumbered
  switch (identity_) {
    case Identity::kRowid:
      return dral::errors::New("rows named by rowid alone");
    case Identity::kRowidAndValues: {
      // Only VACUUM gives rows new rowids, and it changes the schema version:
      // while that is the one the drain began with, the rowids read still
      // name the rows sent. (Called inside the write transaction, so no
      // VACUUM can come between.)
      auto version = SchemaVersion(db);
      if (!version) return std::unexpected(version.error());
      if (*version == schema_version_) return DeleteRowids(db, table_, rowid_column_, rowids);
      sql += rowid_column_ + " = ?" + std::to_string(n + 1) + " AND " + SameValues(columns_, 1);
      // VACUUM gives a table without INTEGER PRIMARY KEY rowids anew, in the
      // same order, never larger: the row sent is then the nearest one below
      // with the same values. (Rows with the same values in every column are
      // the same to the service: deleting either leaves the table as it
      // should be.)
      auto fallback = db.Prepare("DELETE FROM " + table_ + " WHERE " + rowid_column_ + " = (SELECT " +
                                   rowid_column_ + " FROM " + table_ + " WHERE " + rowid_column_ + " < ?" +
                                   std::to_string(n + 1) + " AND " + SameValues(columns_, 1) + " ORDER BY " +
                                   rowid_column_ + " DESC LIMIT 1)");
      if (!fallback) return std::unexpected(fallback.error());
      moved = std::move(*fallback);
      break;
    }
    case Identity::kPrimaryKey:
      // Unique and never NULL: names one row.
      sql += "(" + Joined(key_columns_) + ") = (" + Parameters(1, width) + ")";
      break;
  }
  auto stmt = db.Prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  for (size_t i = 0; i < rowids.size(); ++i) {
    const size_t key = (first + i) * width;
    for (Statement* s : {&*stmt, moved ? &*moved : nullptr}) {
      if (!s) continue;
      for (size_t j = 0; j < width; ++j) {
        if (auto bound = keys.Bind(s->get(), 1 + static_cast<int>(j), key + j); !bound) return bound;
      }
      if (identity_ == Identity::kRowidAndValues) {
        if (auto bound = s->Bind(n + 1, rowids[i]); !bound) return bound;
      }
    }
    if (auto done = stmt->Step(); !done) return std::unexpected(done.error());
    stmt->Reset();
    if (moved && sqlite3_changes(sqlite3_db_handle(stmt->get())) == 0) {
      if (auto done = moved->Step(); !done) return std::unexpected(done.error());
      moved->Reset();
    }
  }
  return {};
}

dral::errors::Status TableRows::Delete(const dral::deadline::Deadline& deadline, Database& db,
                                       const std::function<std::optional<AcceptedRows>()>& next) const {
  // The delete may run under a deadline of its own (the deleter's grace);
  // the drain's comes back afterwards.
  struct Restore {
    Database& db;
    const dral::deadline::Deadline& previous;
    ~Restore() { db.SetDeadline(previous); }
  } restore{db, db.deadline()};
  db.SetDeadline(deadline);
  return InTransaction(db, read_gate_, [&]() -> dral::errors::Status {
    while (const std::optional<AcceptedRows> accepted = next()) {
      if (auto deleted = DeleteRange(db, *accepted); !deleted) return deleted;
    }
    return {};
  });
}

dral::errors::Status TableRows::DeleteRange(Database& db, const AcceptedRows& accepted) const {
  const CollectedBatch& rows = *accepted.rows;
  const std::span<const int64_t> rowids = std::span(rows.rowids).subspan(accepted.first, accepted.last - accepted.first);
  return identity_ == Identity::kRowid ? DeleteRowids(db, table_, rowid_column_, rowids)
                                       : DeleteByValues(db, rowids, rows.keys, accepted.first, rows.key_width);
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
  dral::errors::Status deleted = DeleteRange(db, AcceptedRows{&rows, 0, rows.rows()});
  // Rolled back: the changed pages reached only the connection's cache (it
  // does not spill) and the journal, so the database file stays byte for
  // byte as it was.
  dral::errors::Status ended = db.Rollback();
  if (!deleted) return deleted;
  return ended;
}

}  // namespace database::internal
