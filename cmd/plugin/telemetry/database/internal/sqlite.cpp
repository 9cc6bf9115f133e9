#include "cmd/plugin/telemetry/database/internal/sqlite.h"

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/base/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace database::internal {

namespace {

// Called by SQLite every few hundred virtual machine steps of a running
// statement; a non-zero answer interrupts it (SQLITE_INTERRUPT).
int CheckDeadline(void* deadline) { return static_cast<const dral::deadline::Deadline*>(deadline)->Expired() ? 1 : 0; }

// Called while another connection (the host tool recording an operation)
// holds a lock we need: wait a little and retry, until the deadline.
int WaitForLock(void* deadline, int attempt) {
  const auto* d = static_cast<const dral::deadline::Deadline*>(deadline);
  if (d->Expired()) return 0;
  const auto pause = std::min<std::chrono::nanoseconds>(
      std::chrono::milliseconds(std::min(1 << std::min(attempt, 5), 25)), d->Remaining());
  std::this_thread::sleep_for(pause);
  return 1;
}

dral::errors::Error SqliteError(sqlite3* db) { return dral::errors::Error(sqlite3_errmsg(db)); }

// What one statement may build, whatever the file holds. A crafted schema
// (generated columns, defaults, triggers) can make SQLite compute huge values
// inside a single step of a statement, where neither the deadline checks nor
// any other check of ours can stop it. Operation rows are small; these
// bounds leave room for far more.
//
// The column count keeps SQLite's own limit (2,000): listing the tables
// reads the schema of every table, so a lower one would fail every drain of
// a database that merely holds a wide table of something else. Many columns
// of bounded values stay within the heap limit all the same.
constexpr int kMaxValueBytes = 4 << 20;            // any text, blob or stored row
constexpr sqlite3_int64 kMaxHeapBytes = 64 << 20;  // all of SQLite's memory in the process

void LimitWork(sqlite3* db) {
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  // Above the limit an allocation fails (SQLITE_NOMEM): the statement fails
  // as an error instead of the process running out of memory. The limit is
  // process-wide; the drain's two connections (reading, deleting) are the
  // only ones of the program, and it bounds both together.
  sqlite3_hard_heap_limit64(kMaxHeapBytes);
}

}  // namespace

dral::errors::Error DeadlineError(const dral::deadline::Deadline& deadline) {
  return dral::errors::Error(deadline.Cause(),
                             deadline.Passed() ? dral::errors::Kind::kTimeout : dral::errors::Kind::kCancelled);
}

dral::errors::Result<Database> Database::Open(const std::string& path, const dral::deadline::Deadline& deadline) {
  // The system calls below see a path only up to its first NUL byte: such a
  // path names no file, and must not open the one named by its beginning.
  if (dral::base::HoldsNul(path)) return dral::errors::New("database path holds a NUL byte");
  // Look at the file through a descriptor of our own first. O_NONBLOCK keeps
  // the open itself from waiting on a pipe without writer or a device.
  dral::base::Fd probe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (probe.get() < 0) return dral::errors::New(path + ": " + std::strerror(errno));
  struct stat probed;
  if (::fstat(probe.get(), &probed) != 0) return dral::errors::New(path + ": " + std::strerror(errno));
  if (!S_ISREG(probed.st_mode)) return dral::errors::New(path + ": not a regular file");

  // SQLite reads "file:..." as a URI and ":memory:" as no file at all when
  // the file name starts that way; "./" in front keeps a relative path a
  // plain file name, whatever its characters.
  const std::string name = path.starts_with('/') ? path : "./" + path;
  // One connection, used by this thread alone (deadline checks run inside
  // SQLite's own calls): no need for the connection mutex, which would be
  // taken for every column of every row read. Extended result codes are
  // switched on right after the open (the open's own code is only compared
  // with SQLITE_OK), the way every SQLite since 3.3.8 knows, so that the
  // program also builds and runs with an older SQLite than the build
  // machine's.
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw, &deadline);
  if (code != SQLITE_OK) {
    return raw ? SqliteError(raw) : dral::errors::Error(sqlite3_errstr(code));
  }
  sqlite3_extended_result_codes(raw, 1);
  LimitWork(raw);

  // The file SQLite opened must be the one looked at: the same file still
  // sits at the path (SQLITE_FCNTL_HAS_MOVED compares SQLite's open file with
  // it), and it is the file of our descriptor.
  int moved = 0;
  struct stat current;
  if (sqlite3_file_control(raw, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0 ||
      ::stat(path.c_str(), &current) != 0 || current.st_dev != probed.st_dev || current.st_ino != probed.st_ino) {
    return dral::errors::New(path + ": the file changed while it was opened");
  }

  db.device_ = probed.st_dev;
  db.inode_ = probed.st_ino;
  db.SetDeadline(deadline);
  return db;
}

dral::errors::Status Database::Rollback() {
  // Run directly, not through Exec: it must end the transaction even when
  // the deadline has just passed, and it takes too few steps for the
  // progress handler to interrupt it.
  if (sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return SqliteError(db_.get());
  }
  return {};
}

void Database::SetDeadline(const dral::deadline::Deadline& deadline) {
  deadline_ = &deadline;
  auto* watched = const_cast<dral::deadline::Deadline*>(&deadline);
  sqlite3_progress_handler(db_.get(), 256, CheckDeadline, watched);
  sqlite3_busy_handler(db_.get(), WaitForLock, watched);
}

void Database::SyncJournal() {
  // SQLite's own handle on the journal: no name to resolve, no second
  // descriptor. It has no methods before the transaction first wrote a page.
  sqlite3_file* journal = nullptr;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK || !journal ||
      !journal->pMethods) {
    return;
  }
  (void)journal->pMethods->xSync(journal, SQLITE_SYNC_NORMAL);
}

dral::errors::Result<Statement> Database::Prepare(std::string_view sql) {
  if (deadline_->Expired()) return DeadlineError(*deadline_);
  sqlite3_stmt* stmt = nullptr;
  const int code = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  Statement statement(stmt, deadline_);
  if (code != SQLITE_OK) return SqliteError(db_.get());
  return statement;
}

dral::errors::Status Database::Exec(std::string_view sql) {
  auto stmt = Prepare(sql);
  if (!stmt) return stmt.error();
  for (;;) {
    auto row = stmt->Step();
    if (!row) return row.error();
    if (!*row) return {};
  }
}

dral::errors::Result<std::string> Database::Text(std::string_view sql) {
  auto stmt = Prepare(sql);
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  std::string text;
  if (*row) {
    if (const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0))) text = first;
  }
  return text;
}

dral::errors::Result<bool> Statement::Step() {
  // A statement too short to reach the progress handler still must not run
  // after the deadline. Once it runs (a reading statement stepped row by
  // row), the progress handler watches it: SQLite counts its virtual
  // machine steps on from one row to the next, so it is asked every 256 of
  // them, a few rows, and reading the clock for every row as well cost 1% of
  // a large drain's time.
  if (!sqlite3_stmt_busy(stmt_.get()) && deadline_->Expired()) return DeadlineError(*deadline_);
  const int code = sqlite3_step(stmt_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return SqliteError(sqlite3_db_handle(stmt_.get()));
}

dral::errors::Status Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) {
    return SqliteError(sqlite3_db_handle(stmt_.get()));
  }
  return {};
}

}  // namespace database::internal
