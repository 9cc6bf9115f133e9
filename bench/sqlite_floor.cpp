// sqlite_floor: the least SQLite work a drain of a usage table can do, for
// the collect benchmark's floor. Reads every value of every row in rowid
// order through one statement, then deletes the rows by rowid range, in
// transactions of ROWS_PER_COMMIT rows each.
//
//   sqlite_floor usage.db dral_cli_operations 20000
//
// Prints a checksum of what it read, so that no read can be left out. Built
// by bench/collect_bench.py with the program's own compiler.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

static void Check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite_floor: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sqlite_floor DB TABLE ROWS_PER_COMMIT\n");
    return 2;
  }
  const long per_commit = std::atol(argv[3]);
  sqlite3* db = nullptr;
  Check(db, sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), "open");
  char sql[512];
  sqlite3_stmt* stmt = nullptr;

  // Every value, as a drain takes it: type, then number or bytes.
  std::snprintf(sql, sizeof sql, "SELECT rowid, * FROM \"%s\" ORDER BY rowid", argv[2]);
  Check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), "prepare");
  unsigned long long sum = 0;
  sqlite3_int64 first = 0, last = 0;
  long rows = 0;
  int code;
  while ((code = sqlite3_step(stmt)) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(stmt);
    last = sqlite3_column_int64(stmt, 0);
    if (rows++ == 0) first = last;
    for (int i = 1; i < columns; ++i) {
      sqlite3_value* value = sqlite3_column_value(stmt, i);
      switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: sum += static_cast<unsigned long long>(sqlite3_value_int64(value)); break;
        case SQLITE_FLOAT: sum += static_cast<unsigned long long>(sqlite3_value_double(value)); break;
        case SQLITE_TEXT: {
          const unsigned char* text = sqlite3_value_text(value);
          const int size = sqlite3_value_bytes(value);
          sum += static_cast<unsigned long long>(size) + (size > 0 ? text[size - 1] : 0);
          break;
        }
        case SQLITE_BLOB: sum += static_cast<unsigned long long>(sqlite3_value_bytes(value)); break;
        default: break;
      }
    }
  }
  Check(db, code, "step");
  sqlite3_finalize(stmt);

  // The rows deleted by rowid range, `per_commit` rows to a transaction.
  std::snprintf(sql, sizeof sql, "DELETE FROM \"%s\" WHERE rowid BETWEEN ?1 AND ?2", argv[2]);
  Check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), "prepare");
  for (sqlite3_int64 from = first; rows > 0 && from <= last; from += per_commit) {
    Check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int64(stmt, 2, from + per_commit - 1);
    Check(db, sqlite3_step(stmt), "delete");
    sqlite3_reset(stmt);
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::printf("%ld rows, checksum %llu\n", rows, sum);
  return 0;
}
