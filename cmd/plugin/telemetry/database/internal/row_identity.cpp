#include "cmd/plugin/telemetry/database/internal/row_identity.h"

#include <algorithm>
#include <span>
#include <utility>

#include "cmd/plugin/telemetry/database/internal/sql_text.h"
#include "plugin-runtime/base/ascii.h"

namespace database::internal {

namespace {

// The number every change of the schema increases, and VACUUM too.
dral::errors::Result<int64_t> SchemaVersion(Database& db) {
  auto stmt = db.Prepare("PRAGMA schema_version");
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  if (!*row) return dral::errors::New("no schema version");
  return static_cast<int64_t>(sqlite3_column_int64(stmt->get(), 0));
}

// Deletes the rows with these rowids (ascending), run by run of consecutive
// numbers.
dral::errors::Status DeleteRowids(Database& db, const std::string& table, const std::string& rowid,
                                  std::span<const int64_t> rowids) {
  auto stmt = db.Prepare("DELETE FROM " + table + " WHERE " + rowid + " BETWEEN ?1 AND ?2");
  if (!stmt) return stmt.error();
  for (size_t i = 0; i < rowids.size();) {
    size_t end = i + 1;
    while (end < rowids.size() && rowids[end - 1] != INT64_MAX && rowids[end] == rowids[end - 1] + 1) ++end;
    if (auto bound = stmt->Bind(1, rowids[i]); !bound) return bound;
    if (auto bound = stmt->Bind(2, rowids[end - 1]); !bound) return bound;
    if (auto done = stmt->Step(); !done) return done.error();
    stmt->Reset();
    i = end;
  }
  return {};
}

std::span<const int64_t> RowidsOf(const AcceptedRows& accepted) {
  return std::span(accepted.rows->rowids).subspan(accepted.first, accepted.last - accepted.first);
}

// Rows read in rowid order: `rowid` is an expression that reaches it.
class RowidOrder : public RowIdentity {
 public:
  std::string Remaining() const override {
    return " WHERE " + lead() + " >= ?1 AND " + lead() + " <= ?2 ORDER BY " + lead();
  }
  dral::errors::Status BindRemaining(Statement& stmt) const override {
    if (auto bound = stmt.Bind(1, next_); !bound) return bound;
    return stmt.Bind(2, last_);
  }
  int64_t RowidOf(sqlite3_stmt* stmt) const override { return sqlite3_column_int64(stmt, 0); }
  bool Advance(sqlite3_stmt* stmt) override {
    const int64_t rowid = RowidOf(stmt);
    // The largest rowid there is: nothing can come after it.
    if (rowid == INT64_MAX) return false;
    next_ = rowid + 1;
    return true;
  }
  void PutBack(const CollectedBatch& rows, size_t keep) override {
    next_ = rows.rowids[keep - 1] + 1;  // a row after it was read: it is below the largest rowid
  }
  std::optional<std::string> Named(sqlite3_stmt* stmt) const override {
    return "rowid " + std::to_string(RowidOf(stmt));
  }

  // The largest rowid now: rows recorded later come after it.
  dral::errors::Status Begin(Database& db) {
    auto last = db.Prepare("SELECT max(" + lead() + ") FROM " + table_);
    if (!last) return last.error();
    auto row = last->Step();
    if (!row) return row.error();
    empty_ = sqlite3_column_type(last->get(), 0) == SQLITE_NULL;
    last_ = sqlite3_column_int64(last->get(), 0);
    return {};
  }

 protected:
  RowidOrder(std::string table, std::string rowid, int key_first, size_t key_width)
      : RowIdentity(std::move(table), std::move(rowid), 1, key_first, key_width) {}

 private:
  int64_t next_ = INT64_MIN;  // the smallest rowid not yet handed out
  int64_t last_ = INT64_MIN;  // the largest rowid when the drain began
};

// An INTEGER PRIMARY KEY: the rowid names a row for good.
class IntegerKey final : public RowidOrder {
 public:
  IntegerKey(std::string table, std::string column) : RowidOrder(std::move(table), std::move(column), 0, 0) {}

  dral::errors::Status Delete(Database& db, const AcceptedRows& accepted) const override {
    return DeleteRowids(db, table_, lead(), RowidsOf(accepted));
  }
};

// A rowid that VACUUM may renumber: the batch keeps every column's value
// (read right after the rowid) beside it.
class RowidAndValues final : public RowidOrder {
 public:
  RowidAndValues(std::string table, std::string rowid, std::vector<std::string> columns, int64_t schema_version)
      : RowidOrder(std::move(table), std::move(rowid), 1, columns.size()),
        columns_(std::move(columns)),
        schema_version_(schema_version) {}

  dral::errors::Status Delete(Database& db, const AcceptedRows& accepted) const override {
    const std::span<const int64_t> rowids = RowidsOf(accepted);
    // Only VACUUM gives rows new rowids, and it changes the schema version:
    // while that is the one the drain began with, the rowids read still
    // name the rows sent. (Called inside the write transaction, so no
    // VACUUM can come between.)
    auto version = SchemaVersion(db);
    if (!version) return version.error();
    if (*version == schema_version_) return DeleteRowids(db, table_, lead(), rowids);

    const int n = static_cast<int>(columns_.size());
    const std::string rowid_parameter = "?" + std::to_string(n + 1);
    auto exact = db.Prepare("DELETE FROM " + table_ + " WHERE " + lead() + " = " + rowid_parameter + " AND " +
                            SameValues(columns_, 1));
    if (!exact) return exact.error();
    // VACUUM gives a table without INTEGER PRIMARY KEY rowids anew, in the
    // same order, never larger: the row sent is then the nearest one below
    // with the same values. (Rows with the same values in every column are
    // the same to the service: deleting either leaves the table as it
    // should be.)
    auto moved = db.Prepare("DELETE FROM " + table_ + " WHERE " + lead() + " = (SELECT " + lead() + " FROM " + table_ +
                            " WHERE " + lead() + " < " + rowid_parameter + " AND " + SameValues(columns_, 1) +
                            " ORDER BY " + lead() + " DESC LIMIT 1)");
    if (!moved) return moved.error();
    const CollectedBatch& rows = *accepted.rows;
    for (size_t i = 0; i < rowids.size(); ++i) {
      const size_t key = (accepted.first + i) * rows.key_width;
      for (Statement* s : {&*exact, &*moved}) {
        for (size_t j = 0; j < rows.key_width; ++j) {
          if (auto bound = rows.keys.Bind(s->get(), 1 + static_cast<int>(j), key + j); !bound) return bound;
        }
        if (auto bound = s->Bind(n + 1, rowids[i]); !bound) return bound;
      }
      if (auto done = exact->Step(); !done) return done.error();
      exact->Reset();
      if (sqlite3_changes(sqlite3_db_handle(exact->get())) == 0) {
        if (auto done = moved->Step(); !done) return done.error();
        moved->Reset();
      }
    }
    return {};
  }

 private:
  const std::vector<std::string> columns_;  // every column, quoted, in the order of "SELECT *"
  const int64_t schema_version_;            // when the drain began
};

// A primary key without NULLs: unique and never NULL, it names one row, and
// row values compare it (its index serves the order).
class PrimaryKey final : public RowIdentity {
 public:
  PrimaryKey(std::string table, std::vector<std::string> columns)
      : RowIdentity(std::move(table), Joined(columns), static_cast<int>(columns.size()), 0, columns.size()),
        columns_(std::move(columns)),
        width_(columns_.size()) {}

  std::string Remaining() const override {
    std::string where;
    if (!after_key_.empty()) where = "(" + lead() + ") > (" + Parameters(1, width_) + ") AND ";
    where += "(" + lead() + ") <= (" + Parameters(1 + static_cast<int>(width_), width_) + ")";
    return " WHERE " + where + " ORDER BY " + lead();
  }
  dral::errors::Status BindRemaining(Statement& stmt) const override {
    if (auto bound = BindAll(stmt.get(), 1, after_key_, true); !bound) return bound;
    return BindAll(stmt.get(), 1 + static_cast<int>(width_), last_key_, true);
  }
  int64_t RowidOf(sqlite3_stmt*) const override { return 0; }
  bool Advance(sqlite3_stmt* stmt) override {
    after_key_.resize(width_);
    for (size_t i = 0; i < width_; ++i) (void)Store(stmt, static_cast<int>(i), after_key_[i]);
    return true;
  }
  void PutBack(const CollectedBatch& rows, size_t keep) override {
    after_key_ = rows.keys.Get((keep - 1) * rows.key_width, rows.key_width);
  }
  std::optional<std::string> Named(sqlite3_stmt* stmt) const override {
    std::vector<StoredValue> key(width_);
    for (size_t i = 0; i < width_; ++i) {
      if (!Store(stmt, static_cast<int>(i), key[i])) return std::nullopt;
    }
    return "key " + Shown(key);
  }
  dral::errors::Status Delete(Database& db, const AcceptedRows& accepted) const override {
    auto stmt = db.Prepare("DELETE FROM " + table_ + " WHERE (" + lead() + ") = (" + Parameters(1, width_) + ")");
    if (!stmt) return stmt.error();
    const CollectedBatch& rows = *accepted.rows;
    for (size_t i = accepted.first; i < accepted.last; ++i) {
      for (size_t j = 0; j < width_; ++j) {
        if (auto bound = rows.keys.Bind(stmt->get(), 1 + static_cast<int>(j), i * width_ + j); !bound) return bound;
      }
      if (auto done = stmt->Step(); !done) return done.error();
      stmt->Reset();
    }
    return {};
  }

  // The largest key now: rows recorded later come after it.
  dral::errors::Status Begin(Database& db) {
    std::string descending;
    for (const std::string& column : columns_) descending += (descending.empty() ? "" : ", ") + column + " DESC";
    auto last = db.Prepare("SELECT " + lead() + " FROM " + table_ + " ORDER BY " + descending + " LIMIT 1");
    if (!last) return last.error();
    auto row = last->Step();
    if (!row) return row.error();
    empty_ = !*row;
    last_key_.resize(width_);
    for (size_t i = 0; i < width_ && !empty_; ++i) {
      if (!Store(last->get(), static_cast<int>(i), last_key_[i])) return dral::errors::New("out of memory");
    }
    return {};
  }

 private:
  const std::vector<std::string> columns_;  // the key's, quoted
  const size_t width_;
  std::vector<StoredValue> after_key_;  // the key of the last row handed out; empty at first
  std::vector<StoredValue> last_key_;   // the largest key when the drain began
};

// A name that reaches the rowid and is not hidden by a column of that name,
// or "" when the table's columns hide all three.
std::string RowidName(const std::vector<std::string>& names) {
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& column) { return dral::base::EqualsIgnoringCase(column, name); })) {
      return name;
    }
  }
  return "";
}

// What the schema says of the table's primary key.
struct KeyFacts {
  std::vector<std::string> columns;  // quoted, in key order; empty where there is no key
  bool not_null = true;              // every column of the key declared NOT NULL (always so WITHOUT ROWID)
  bool has_index = false;            // any key but an INTEGER PRIMARY KEY has an index of its own
  bool without_rowid = false;        // the table has no rowid at all
};

dral::errors::Result<KeyFacts> LearnKey(Database& db, const std::string& table, const IdentityFailure& failed) {
  KeyFacts facts;
  auto pk = db.Prepare("SELECT name, \"notnull\" FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
  if (!pk) return failed(pk.error(), "query failed");
  sqlite3_bind_text(pk->get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  for (;;) {
    auto row = pk->Step();
    if (!row) return failed(row.error(), "query failed");
    if (!*row) break;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(pk->get(), 0));
    if (!name) return failed(dral::errors::Error("out of memory"), "failed to get columns");
    facts.columns.push_back(Quoted(name));
    facts.not_null = facts.not_null && sqlite3_column_int64(pk->get(), 1) != 0;
  }

  // The key's index, if it has one. Its columns as the index lists them
  // (pragma_index_xinfo, which every SQLite since 3.9 has) end with the
  // rowid (column -1) in a table that has one; the index of a table WITHOUT
  // ROWID is the table itself and holds the other columns instead.
  auto index = db.Prepare("SELECT name FROM pragma_index_list(?1) WHERE origin = 'pk'");
  if (!index) return failed(index.error(), "query failed");
  sqlite3_bind_text(index->get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  auto row = index->Step();
  if (!row) return failed(row.error(), "query failed");
  if (!*row) return facts;
  facts.has_index = true;
  const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(index->get(), 0));
  if (!name) return failed(dral::errors::Error("out of memory"), "query failed");
  auto rowid = db.Prepare("SELECT count(*) FROM pragma_index_xinfo(?1) WHERE cid = -1");
  if (!rowid) return failed(rowid.error(), "query failed");
  sqlite3_bind_text(rowid->get(), 1, name, -1, SQLITE_TRANSIENT);
  auto counted = rowid->Step();
  if (!counted || !*counted) {
    return failed(counted ? dral::errors::Error("no answer") : counted.error(), "query failed");
  }
  facts.without_rowid = sqlite3_column_int64(rowid->get(), 0) == 0;
  return facts;
}

}  // namespace

dral::errors::Error Unnamed() {
  return dral::errors::Error(
      "the columns rowid, _rowid_ and oid hide the rowid and no key without NULLs names the rows: "
      "the rows sent could not be deleted exactly");
}

dral::errors::Result<std::unique_ptr<RowIdentity>> ChooseIdentity(Database& db, const std::string& table,
                                                                  const std::vector<std::string>& names,
                                                                  const IdentityFailure& failed) {
  auto key = LearnKey(db, table, failed);
  if (!key) return key.error();
  const std::string unhidden = RowidName(names);

  if (!key->without_rowid && key->columns.size() == 1 && !key->has_index) {
    auto identity = std::make_unique<IntegerKey>(table, key->columns[0]);
    if (auto begun = identity->Begin(db); !begun) return failed(begun.error(), "query failed");
    return identity;
  }
  if (!key->without_rowid && !unhidden.empty()) {
    auto version = SchemaVersion(db);
    if (!version) return failed(version.error(), "query failed");
    std::vector<std::string> columns;
    for (const std::string& name : names) columns.push_back(Quoted(name));
    auto identity = std::make_unique<RowidAndValues>(table, unhidden, std::move(columns), *version);
    if (auto begun = identity->Begin(db); !begun) return failed(begun.error(), "query failed");
    return identity;
  }
  if (!key->columns.empty() && (key->not_null || key->without_rowid)) {
    auto identity = std::make_unique<PrimaryKey>(table, key->columns);
    if (auto begun = identity->Begin(db); !begun) return failed(begun.error(), "query failed");
    return identity;
  }
  // Nothing names the rows but every column's value, and rows equal under
  // IS but not byte for byte (1 and 1.0) could never be deleted exactly:
  // every run would send them again. Such a table is not read at all.
  return nullptr;
}

}  // namespace database::internal
