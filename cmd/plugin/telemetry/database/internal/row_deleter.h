// The deletes of a drain, off its critical path: the rows of each batch the
// service accepted are deleted on a thread of their own, through a
// connection of their own, while the next batch is read and sent.
//
//   internal::RowDeleter deletes(table_rows, std::move(second_connection), deadline);
//   if (auto room = deletes.WaitForRoom(); !room) return room;   // before each upload
//   ...                                                          // accepted:
//   deletes.Add(std::move(rows), 0, rows.rows());
//   dral::errors::Status all = deletes.Finish();   // every delete done, or the first failure
//
// Lag bound: at no time do more than kMaxWaiting accepted batches wait for
// their delete (those being deleted count). WaitForRoom holds the next
// upload back until the count is below the bound, so a kill, or a delete
// that fails, leaves at most that many batches to be sent again. Each delete
// runs under the drain's deadline or, past it, a short grace, so waiting for
// room always ends.
//
// The batches waiting when a delete begins, and those accepted while it
// deletes, go in the one transaction: a commit costs the same few syncs of
// the disk whatever it deletes, and while it writes the database file no
// batch can be read.
//
// Journal: when more than one transaction is to come and the connection
// uses SQLite's default rollback journal (DELETE), the deleter keeps the
// journal file from one transaction to the next (PERSIST: a commit zeroes
// the journal's header instead of deleting the file, so the next one does
// not make it anew) and sets the mode back at Finish, which deletes the
// file. A kill in between leaves a journal with a zeroed header, which
// SQLite (the host tool's, ours) takes for no journal at all; the next
// write of a DELETE-mode connection, the next drain's included, removes it.
// A WAL database, or a connection in any other mode, is left as it is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/internal/table_rows.h"
#include "plugin-runtime/base/thread.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

class RowDeleter {
 public:
  static constexpr size_t kMaxWaiting = 2;

  // `rows` and `deadline` are borrowed and must outlive the deleter;
  // `connection` is a second connection to the table's database file, which
  // from now on runs under the deleter's grace. When no thread can be
  // started, Add deletes before it returns. `many_batches`: more than the
  // batch already read is to come, read while the deletes run, so the
  // journal is kept (see above) and synced ahead of each commit
  // (TableRows::Delete).
  RowDeleter(const TableRows& rows, Database connection, const dral::deadline::Deadline& deadline, bool many_batches);
  // Finishes: the deletes queued so far are done (or fail) first.
  ~RowDeleter();
  RowDeleter(const RowDeleter&) = delete;
  RowDeleter& operator=(const RowDeleter&) = delete;

  // Waits until fewer than kMaxWaiting accepted batches wait for their
  // delete. Fails with the failure of an earlier delete: then nothing more
  // may be sent.
  dral::errors::Status WaitForRoom();
  // Queues the delete of the rows from `first` up to (not including) `last`
  // of an accepted batch. Only what names the rows is kept, not the batch's
  // text. Dropped after a delete failed: the drain stops there.
  void Add(CollectedBatch rows, size_t first, size_t last);
  // Waits for every queued delete; the first failure ("failed to drain
  // database", its causes logged: "failed to clean data from table", then
  // "failure in cleaning data", both naming the table). Nothing may be added
  // afterwards.
  dral::errors::Status Finish();

 private:
  struct Job {
    CollectedBatch rows;
    size_t first;
    size_t last;
  };

  void Run();
  // Deletes the jobs from the first one on in one transaction, taking those
  // added meanwhile too; `taken` counts the jobs it took.
  dral::errors::Status DeleteQueued(size_t& taken);
  // Before the first transaction: PERSIST, if the connection is in DELETE
  // mode. After the last: DELETE again, under the write lock (SQLite deletes
  // the file only while holding it). Neither fails the drain: the mode
  // changes only what the commits cost, never what they do.
  void KeepJournal();
  void DropJournal();
  // The connection's statements run under a fresh grace from now on.
  void StartGrace();

  const TableRows& rows_;
  const dral::deadline::Deadline& deadline_;
  // The deadline the connection's statements run under: the drain's, or
  // past it a short grace, made anew for each transaction. Declared before
  // the connection, which watches it until it closes.
  std::optional<dral::deadline::Deadline> grace_;
  Database db_;
  const bool many_batches_;
  bool keep_journal_;          // asked for, and not yet tried
  bool journal_kept_ = false;  // this deleter set PERSIST: Finish sets DELETE

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;  // accepted and not yet deleted; the first ones are being deleted
  bool finishing_ = false;
  std::optional<dral::errors::Error> failed_;
  dral::base::Thread thread_;  // not joinable when it could not be started
};

}  // namespace database::internal
