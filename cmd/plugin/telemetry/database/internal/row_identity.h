// What names the rows of one table for good, and so how a drain reads them
// in a stable order and deletes exactly those the service accepted. Three
// kinds, one of which the table's schema chooses:
//   - an INTEGER PRIMARY KEY: read and deleted by rowid;
//   - a rowid that VACUUM may renumber: read by rowid, deleted by rowid (and
//     by every column's value after a VACUUM);
//   - a primary key without NULLs (a table WITHOUT ROWID, or one whose
//     columns hide every name of the rowid): read and deleted by that key.
// A table that none of them names is refused (ChooseIdentity gives none).
//
//   auto identity = ChooseIdentity(db, "dral_cli_operations", names, failed);
//   auto stmt = db.Prepare("SELECT " + (*identity)->lead() + ", * FROM t" + (*identity)->Remaining());
//   (*identity)->BindRemaining(*stmt);   // then, row by row: Advance(stmt->get())
//   (*identity)->Delete(deleting, accepted);   // inside a write transaction
//
// Each keeps the reading position (the last row handed out) and the last row
// that the drain takes, learnt when it was chosen: rows recorded later wait
// for the next drain. Delete reads neither, so it may run on another thread
// and connection while the reading goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/internal/collected_batch.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

class RowIdentity {
 public:
  virtual ~RowIdentity() = default;
  RowIdentity(const RowIdentity&) = delete;
  RowIdentity& operator=(const RowIdentity&) = delete;

  // What a reading statement puts before the row's own columns, joined:
  // what orders the rows (the rowid, or the key's columns); `lead_count` of
  // them.
  const std::string& lead() const { return lead_; }
  int lead_count() const { return lead_count_; }
  // Where, in such a statement, the values that name a row beside its
  // rowid begin, and how many of them (none where the rowid alone does).
  int key_first() const { return key_first_; }
  size_t key_width() const { return key_width_; }
  // The table held no row when the drain began.
  bool empty() const { return empty_; }

  // " WHERE ... ORDER BY ...": the rows after the reading position, up to
  // the last one of this drain, in reading order; and its parameters.
  virtual std::string Remaining() const = 0;
  virtual dral::errors::Status BindRemaining(Statement& stmt) const = 0;
  // The rowid of the current row of a statement that leads with lead() (0
  // where no rowid names the rows).
  virtual int64_t RowidOf(sqlite3_stmt* stmt) const = 0;
  // Moves the reading position past the current row of such a statement.
  // False when no row can come after it.
  virtual bool Advance(sqlite3_stmt* stmt) = 0;
  // Moves the reading position back to just after row `keep - 1` of `rows`,
  // the batch last read.
  virtual void PutBack(const CollectedBatch& rows, size_t keep) = 0;
  // Names the current row of such a statement for log lines ("rowid 7",
  // "key [\"a\"]"); nothing when memory runs out.
  virtual std::optional<std::string> Named(sqlite3_stmt* stmt) const = 0;
  // Deletes the accepted rows, inside the write transaction open on `db`.
  virtual dral::errors::Status Delete(Database& db, const AcceptedRows& accepted) const = 0;

 protected:
  RowIdentity(std::string table, std::string lead, int lead_count, int key_first, size_t key_width)
      : table_(std::move(table)),
        lead_(std::move(lead)),
        lead_count_(lead_count),
        key_first_(key_first),
        key_width_(key_width) {}

  const std::string table_;
  bool empty_ = false;

 private:
  const std::string lead_;
  const int lead_count_;
  const int key_first_;
  const size_t key_width_;
};

// How a step of choosing failed: logs `cause` with `what` and gives the
// error to return.
using IdentityFailure = std::function<dral::errors::Error(const dral::errors::Error& cause, std::string_view what)>;

// The identity of the rows of `table` (whose columns, in the order of
// "SELECT *", are `names`), with the last row this drain takes; none when
// nothing names the rows exactly (Unnamed says why).
dral::errors::Result<std::unique_ptr<RowIdentity>> ChooseIdentity(Database& db, const std::string& table,
                                                                  const std::vector<std::string>& names,
                                                                  const IdentityFailure& failed);

// Why a table whose rows nothing names is not read.
dral::errors::Error Unnamed();

}  // namespace database::internal
