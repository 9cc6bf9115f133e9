/*
 * Drives the SQLite C API over one connection that is opened with the object and closed with it.
 * Statements with parameters are prepared, bound, stepped and finalized within a single call, so
 * none stays open between calls. The failures checked for go to ADD_FAILURE, which marks the test
 * failed but lets it run on.
 */
#include "cmd/plugin/telemetry/database/testing/usage_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

namespace database::testing {

UsageDb::UsageDb(const std::string& path, int busy_ms) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    // sqlite3_open normally sets the handle even when it fails, which is why the message can be
    // read from it.
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
  }
  sqlite3_busy_timeout(db_, busy_ms);
}

UsageDb::~UsageDb() { sqlite3_close(db_); }

void UsageDb::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

void UsageDb::Insert(const std::string& sql, const std::vector<SqlValue>& values) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    // SQLite numbers parameters from 1. A nullptr value matches none of these branches, and its
    // parameter, left unbound, reads as NULL.
    if (const auto* n = std::get_if<int64_t>(&values[i])) sqlite3_bind_int64(stmt, at, *n);
    if (const auto* d = std::get_if<double>(&values[i])) sqlite3_bind_double(stmt, at, *d);
    if (const auto* t = std::get_if<Text>(&values[i])) {
      // The explicit length keeps embedded NULs; SQLITE_TRANSIENT makes SQLite copy the bytes.
      sqlite3_bind_text(stmt, at, t->bytes.data(), static_cast<int>(t->bytes.size()), SQLITE_TRANSIENT);
    }
    if (const auto* b = std::get_if<Blob>(&values[i])) {
      sqlite3_bind_blob(stmt, at, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
    }
  }
  if (sqlite3_step(stmt) != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(stmt);
}

std::vector<std::string> UsageDb::Column(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // Copied at once, since the next step invalidates the pointer.
    out.emplace_back(text ? text : "NULL");
  }
  sqlite3_finalize(stmt);
  return out;
}

size_t UsageDb::Count(const std::string& table) {
  const std::vector<std::string> count = Column("SELECT count(*) FROM \"" + table + "\"");
  // Empty when the query could not be prepared, for example for a missing table.
  return count.empty() ? 0 : static_cast<size_t>(std::stoull(count[0]));
}

}  // namespace database::testing
