// The drainer's thin layer over SQLite: an open database bound to the drain's
// deadline, and prepared statements. Both close themselves.
//
//   auto db = internal::Database::Open("/home/u/.dral/usage.db", deadline);
//   auto stmt = db->Prepare("SELECT name FROM sqlite_master WHERE type='table'");
//   while (auto row = stmt->Step()) {
//     if (!*row) break;
//     const unsigned char* name = sqlite3_column_text(stmt->get(), 0);   // columns through SQLite itself
//   }
//
// Every statement runs under the deadline: once it has passed (or been
// cancelled) a statement does not start, a running one is interrupted, and a
// wait for another process's lock gives up.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

class Statement {
 public:
  // A row is ready (true), the statement is done (false), or it failed.
  dral::errors::Result<bool> Step();
  // Back to the start, keeping the bindings.
  void Reset() { sqlite3_reset(stmt_.get()); }
  dral::errors::Status Bind(int index, int64_t value);

  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  Statement(sqlite3_stmt* stmt, const dral::deadline::Deadline* deadline) : stmt_(stmt), deadline_(deadline) {}

  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  const dral::deadline::Deadline* deadline_;
};

class Database {
 public:
  // Opens an existing database file for reading and writing (read-only when
  // the file cannot be written). The path is always a plain file name, never
  // a URI or a special name, and it must name a regular file: a pipe or a
  // device could block a read past any deadline. The deadline must outlive
  // the database.
  static dral::errors::Result<Database> Open(const std::string& path, const dral::deadline::Deadline& deadline);

  dral::errors::Result<Statement> Prepare(std::string_view sql);
  // Runs a statement that returns no rows.
  dral::errors::Status Exec(std::string_view sql);
  // Runs a statement and gives the text of its first row's first column
  // (empty when it gives no row or no text), as a pragma answers.
  dral::errors::Result<std::string> Text(std::string_view sql);

  // Ends the transaction open on the connection, leaving the file as it
  // was, even once the deadline has passed.
  dral::errors::Status Rollback();
  // From now on statements run under `deadline`, which must outlive the
  // database (statements prepared before keep checking the old one between
  // steps).
  void SetDeadline(const dral::deadline::Deadline& deadline);
  const dral::deadline::Deadline& deadline() const { return *deadline_; }

  // Inside a write transaction: brings the rollback journal written so far
  // to disk now. A commit first syncs the journal, holding the exclusive
  // lock that keeps every reader out; synced ahead, that step finds little
  // left to write. SQLite syncs it again at commit all the same, so a failure
  // here changes nothing and is left for the commit to meet.
  void SyncJournal();

  // Whether both connections are to the one file (the file each Open
  // looked at and then found SQLite had opened).
  bool SameFile(const Database& other) const { return device_ == other.device_ && inode_ == other.inode_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  Database(sqlite3* db, const dral::deadline::Deadline* deadline) : db_(db), deadline_(deadline) {}

  std::unique_ptr<sqlite3, Closer> db_;
  const dral::deadline::Deadline* deadline_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The failure of a deadline that has passed or was cancelled.
dral::errors::Error DeadlineError(const dral::deadline::Deadline& deadline);

}  // namespace database::internal
