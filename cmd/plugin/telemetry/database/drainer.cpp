#include "cmd/plugin/telemetry/database/drainer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/internal/drain_lock.h"
#include "cmd/plugin/telemetry/database/internal/service_wait.h"
#include "cmd/plugin/telemetry/database/internal/row_deleter.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/internal/table_drainer.h"
#include "plugin-runtime/base/thread.h"
#include "plugin-runtime/errors/controls.h"

namespace database {

namespace {

using internal::CollectedBatch;
using internal::SendOutcome;
using internal::kOperationsTable;
using internal::tableDrainer;

// Collection services refuse bodies of more than a few MiB; 10,000 rows of
// the host tool's make about 3.4 MiB. A row that alone makes a larger body
// is not sent at all.
constexpr size_t kMaxBatchRows = 10'000;
constexpr size_t kMaxBatchBytes = 4 << 20;
// Small enough to reach the service within the default two seconds over a
// slow uplink (about 0.9 s at 300 kB/s).
constexpr size_t kFirstBatchBytes = 256 << 10;
// The page cache the deletes' connection keeps between its transactions.
// It cannot hold the pages the reading connection just read (each
// connection has its own cache), and as it does not spill, a delete keeps
// every page it changes (about 3.4 MB for 10,000 rows of the host tool's)
// until it commits whatever this size. Measured on 1,000,000 rows, 8 MiB
// saved no CPU time over 2 MiB and cost 7 MiB more at the peak.
constexpr int kDeleteCacheKiB = 2 << 10;

// The byte bound of each batch of one run: the first is small, later ones
// double up to the largest, and none is larger than what the time left
// carries at the throughput measured so far, nor than a body the service
// refused as too large.
class BatchSizer {
 public:
  size_t FirstBytes() const { return next_; }

  // The bound of the batch after the one just read.
  size_t NextBytes() {
    next_ = std::min(next_ * 2, cap_);
    return next_;
  }

  // How many leading rows of the batch to send now (at least one): those
  // that half the time left carries at the throughput measured so far.
  size_t RowsToSend(const CollectedBatch& rows, const dral::deadline::Deadline& deadline) const {
    if (bytes_per_second_ <= 0) return rows.rows();
    const double seconds = std::chrono::duration<double>(deadline.Remaining()).count();
    const double budget = std::min(bytes_per_second_ * seconds / 2, static_cast<double>(kMaxBatchBytes));
    return std::max<size_t>(1, rows.batch.RowsWithin(static_cast<size_t>(budget)));
  }

  void Delivered(size_t bytes, std::chrono::nanoseconds took) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (seconds > 0) bytes_per_second_ = static_cast<double>(bytes) / seconds;
  }

  // Later batches stay below a body size the service refused.
  void Refused(size_t bytes) {
    cap_ = std::max<size_t>(1, std::min(cap_, bytes / 2));
    next_ = std::min(next_, cap_);
  }

 private:
  size_t next_ = kFirstBatchBytes;
  size_t cap_ = kMaxBatchBytes;
  double bytes_per_second_ = 0;  // unknown until a batch was delivered
};

// A batch of at most `bytes`, whose rows each fit a body of the largest size.
internal::BatchLimits Limits(size_t bytes) {
  return {.max_rows = kMaxBatchRows, .max_bytes = bytes, .max_row_bytes = kMaxBatchBytes - 2};
}

// One send on a thread of its own, so that the next batch is read and
// encoded meanwhile; SQLite is never used on that thread.
class BackgroundSend {
 public:
  BackgroundSend(const dral::deadline::Deadline& deadline, tableDrainer& table, const CollectedBatch& rows,
                 BatchWriter& lbWriter) {
    auto work = [this, &deadline, &table, &rows, &lbWriter] {
      const auto start = std::chrono::steady_clock::now();
      outcome_ = table.send(deadline, rows, rows.batch.document(), lbWriter);
      took_ = std::chrono::steady_clock::now() - start;
    };
    // Without a thread to be had, the send simply runs here and now.
    if (auto started = dral::base::Thread::Start(work)) {
      thread_ = std::move(*started);
    } else {
      work();
    }
  }
  ~BackgroundSend() { Wait(); }
  BackgroundSend(const BackgroundSend&) = delete;
  BackgroundSend& operator=(const BackgroundSend&) = delete;

  SendOutcome Wait() {
    thread_.Join();
    return outcome_;
  }
  std::chrono::nanoseconds took() const { return took_; }

 private:
  SendOutcome outcome_ = SendOutcome::kFailed;
  std::chrono::nanoseconds took_{0};
  dral::base::Thread thread_;
};

dral::errors::Status CollectFailed(const dral::errors::Error& cause) {
  return dral::logging::Failed("failed to collect data from the database", cause, "failure in collecting data");
}

dral::errors::Status SendFailed(std::string_view batch, const std::string& table) {
  const dral::logging::LoggerImpl log = dral::logging::V(4);
  // The batch is copied into the line only when some destination takes it.
  if (log.Accepted()) {
    // The batch holds the database's values: JSON has escaped their C0
    // controls, and the C1 controls are escaped here.
    std::string message = "Failed to send data: ";
    message += dral::errors::EscapeControls(std::string(batch));
    message += ", \ntable: ";
    message += table;
    log.Error(dral::errors::Error("failed to send telemetry data"), message);
  }
  return dral::errors::New("failed to send data");
}

// A batch the service refused as too large: its halves are sent, and their
// halves when refused again, down to single rows. A single row that is still
// refused stays in the table; the rows after it go on. Returns the first row
// refused that way (as a one-row array) in `refused`.
dral::errors::Status SendInParts(const dral::deadline::Deadline& deadline, tableDrainer& table, const CollectedBatch& rows,
                           BatchWriter& lbWriter, BatchSizer& sizer, internal::RowDeleter& deletes,
                           std::optional<std::string>& refused) {
  // Ranges of rows still to send; the last one is next, so the rows go in
  // their order.
  std::vector<std::pair<size_t, size_t>> pending;
  auto split = [&](size_t first, size_t last) {
    if (last - first == 1) {
      if (!refused) refused = rows.batch.Slice(first, last);
      return;
    }
    const size_t middle = first + (last - first) / 2;
    pending.emplace_back(middle, last);
    pending.emplace_back(first, middle);
  };
  split(0, rows.rows());
  while (!pending.empty()) {
    const auto [first, last] = pending.back();
    pending.pop_back();
    const std::string part = rows.batch.Slice(first, last);
    if (auto room = deletes.WaitForRoom(); !room) return room;
    switch (table.send(deadline, rows, part, lbWriter)) {
      case SendOutcome::kAccepted:
        // Only the names of the rows go to the deletes.
        deletes.Add(CollectedBatch::NamesOf(rows), first, last);
        break;
      case SendOutcome::kTooLarge:
        sizer.Refused(part.size());
        split(first, last);
        break;
      case SendOutcome::kFailed:
        return SendFailed(part, kOperationsTable);
    }
  }
  return {};
}

// Sends the table's rows batch by batch. While one batch is at the service
// the next one is read; the rows of the batches the service accepted are
// deleted meanwhile by `deletes`, on a thread and a connection of their own.
dral::errors::Status DrainTable(const dral::deadline::Deadline& deadline, tableDrainer& table, BatchWriter& lbWriter,
                          internal::Database deletes_db) {
  BatchSizer sizer;
  auto next = table.collect(deadline, Limits(sizer.FirstBytes()));
  if (!next) return CollectFailed(next.error());
  // Only now that there is something to send does the uploader load its
  // network library.
  if (next->rows() > 0) {
    if (auto ready = lbWriter.Ready(); !ready) {
      return dral::logging::Failed("failed to send telemetry data", ready.error(), "failed to load the HTTP client");
    }
  }
  std::optional<std::string> refused;  // a row the service took for too large
  // Declared after everything its thread uses, so that on every way out it
  // finishes the deletes queued so far first.
  internal::RowDeleter deletes(table, std::move(deletes_db), deadline);

  while (next->rows() > 0) {
    CollectedBatch rows = std::move(*next);
    // At most two accepted batches wait for their delete: this upload waits
    // for room (before the time left is judged).
    if (auto room = deletes.WaitForRoom(); !room) return room;
    // What the time left will not carry is read again by the next batch.
    table.PutBack(rows, sizer.RowsToSend(rows, deadline));

    std::optional<dral::errors::Result<CollectedBatch>> following;
    SendOutcome outcome;
    {
      BackgroundSend send(deadline, table, rows, lbWriter);
      if (!table.exhausted()) {
        following = table.collect(deadline, Limits(sizer.NextBytes()));
      }
      outcome = send.Wait();
      if (outcome == SendOutcome::kAccepted) sizer.Delivered(rows.batch.document().size(), send.took());
    }

    switch (outcome) {
      case SendOutcome::kAccepted: {
        const size_t count = rows.rows();
        deletes.Add(std::move(rows), 0, count);
        break;
      }
      case SendOutcome::kTooLarge:
        sizer.Refused(rows.batch.document().size());
        if (auto sent = SendInParts(deadline, table, rows, lbWriter, sizer, deletes, refused); !sent) return sent;
        break;
      case SendOutcome::kFailed:
        return SendFailed(rows.batch.document(), kOperationsTable);
    }
    if (!following) break;  // every row of this drain was read
    // The read failed; the accepted rows are deleted all the same (on the
    // way out).
    if (!*following) return CollectFailed(following->error());
    next = std::move(*following);
  }
  if (auto cleaned = deletes.Finish(); !cleaned) return cleaned;
  // Rows that stay behind, refused or unfit to send, fail the run.
  if (refused) return SendFailed(*refused, kOperationsTable);
  if (table.skipped()) return SendFailed(*table.skipped(), kOperationsTable);
  return {};
}

// The deletes' own connection, to the file the drain reads.
dral::errors::Result<internal::Database> OpenForDeletes(const std::string& path, const dral::deadline::Deadline& deadline,
                                                  const internal::Database& reading) {
  auto db = internal::Database::Open(path, deadline);
  if (!db) return dral::logging::Failed("failed to connect to database", db.error(), "failed to open database");
  if (!db->SameFile(reading)) {
    return dral::logging::Failed("failed to connect to database",
                           dral::errors::Error(dral::errors::EscapeControls(path) + ": the file changed while it was opened"),
                           "failed to open database");
  }
  // Both connection-local, and only for this run: nothing of the file
  // changes. Without spilling, a delete asks for the exclusive lock only
  // when it commits, which it does while no reading pass of this drain is
  // open (tableDrainer's gate); so the reading connection never waits for a
  // delete that waits for it. A delete that outgrows the cache takes more
  // memory, within SQLite's heap limit, or fails.
  for (const std::string& pragma : {"PRAGMA cache_size = -" + std::to_string(kDeleteCacheKiB),
                                   std::string("PRAGMA cache_spill = OFF")}) {
    if (auto set = db->Exec(pragma); !set) {
      return dral::logging::Failed("failed to connect to database", set.error(), "failed to open database");
    }
  }
  return db;
}

// The listing query could not run (or the database could not be opened for
// it): logs the cause and gives the listing's failure.
dral::errors::Error ListingFailed(const dral::errors::Error& cause) {
  return dral::logging::Failed("failed to connect to database", cause, "failed to query table names");
}

// The names of all tables, in the order SQLite lists them.
dral::errors::Result<std::vector<std::string>> listTables(const dral::deadline::Deadline&, internal::Database& db) {
  auto stmt = db.Prepare("SELECT name FROM sqlite_master WHERE type='table'");
  if (!stmt) return ListingFailed(stmt.error());
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return dral::logging::Failed("failed to connect to database", row.error(), "failed to list table name");
    if (!*row) return names;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    if (!name) {
      return dral::logging::Failed("failed to connect to database", dral::errors::Error("table name is not a text"),
                             "failed to scan table name from row");
    }
    names.emplace_back(name, static_cast<size_t>(sqlite3_column_bytes(stmt->get(), 0)));
  }
}

// Opens the database and lists its tables. SQLite notices a file it cannot
// read or that is no database only when the tables are listed, so a failed
// open is reported as that listing's failure.
dral::errors::Result<internal::Database> OpenAndList(const std::string& path, const dral::deadline::Deadline& deadline,
                                               std::vector<std::string>& tables) {
  auto db = internal::Database::Open(path, deadline);
  dral::errors::Result<std::vector<std::string>> listed =
      db ? listTables(deadline, *db) : ListingFailed(db.error());
  if (!listed) {
    return dral::logging::Failed("failed to connect to database", listed.error(), "failed to list table in database " + dral::errors::EscapeControls(path));
  }
  tables = std::move(*listed);
  return db;
}

// The batches a drain would send on a fast link, each handed to the writer
// as it is read; no row is deleted.
dral::errors::Status PreviewTable(const dral::deadline::Deadline& deadline, tableDrainer& table, BatchWriter& shown) {
  BatchSizer sizer;
  for (size_t limit = sizer.FirstBytes();; limit = sizer.NextBytes()) {
    auto rows = table.collect(deadline, Limits(limit));
    if (!rows) return CollectFailed(rows.error());
    if (rows->rows() == 0) {
      // A row that cannot be sent fails a drain; so it fails the preview.
      if (table.skipped()) return SendFailed(*table.skipped(), kOperationsTable);
      return {};
    }
    if (auto written = shown.Write(deadline, rows->batch.document()); !written) {
      return SendFailed(rows->batch.document(), kOperationsTable);
    }
  }
}

}  // namespace

DrainConfig NewDrainConfig(bool optIn, std::string dbPath) { return DrainConfig(optIn, std::move(dbPath)); }

Drainer NewDrainer(BatchWriter& lbWriter, dral::logging::LoggerImpl log, DrainConfig config) {
  return Drainer(lbWriter, std::move(log), std::move(config));
}

dral::errors::Status Drainer::Drain(const dral::deadline::Deadline& deadline) {
  if (!config_.OptIn()) return {};

  // Another collect already draining this database takes the rows.
  auto lock = internal::TakeDrainLock(config_.DbPath());
  if (!lock) return dral::logging::Failed("failed to connect to database", lock.error(), "failed to open database");
  if (!*lock) {
    dral::logging::V(4).Info("another collect is draining the database");
    return {};
  }

  // A service that turned a run away may have asked the runs after it to
  // leave it alone for a while; the record is read and written under the
  // lock.
  auto wait = internal::ServiceWait::For(config_.DbPath());
  if (!wait) return dral::logging::Failed("failed to connect to database", wait.error(), "failed to open database");
  if (const auto until = wait->Until(internal::WallClock::now())) {
    dral::logging::V(4).Info("the collection service asked to wait until " + internal::Rfc3339(*until));
    return {};
  }
  dral::errors::Status drained = DrainLocked(deadline);
  // Whether the run failed or not, what the service answered decides.
  if (auto followed = wait->Follow(lbWriter_->Advice(), internal::WallClock::now()); !followed) {
    dral::logging::V(4).Error(followed.error(), "failed to keep the collection service's wait");
  }
  return drained;
}

dral::errors::Status Drainer::DrainLocked(const dral::deadline::Deadline& deadline) {
  // Closed on every way out of this function.
  std::vector<std::string> tables;
  auto db = OpenAndList(config_.DbPath(), deadline, tables);
  if (!db) return std::unexpected(db.error());
  // Rows that cannot be deleted would be sent again by every run: before
  // anything is sent, the database must show that it takes a write.
  if (auto writable = db->ProveWritable(); !writable) {
    return dral::logging::Failed("failed to connect to database", writable.error(), "failed to open database");
  }

  log_.Info("draining database...");
  for (const std::string& table : tables) {
    if (table != kOperationsTable) continue;
    auto deletes = OpenForDeletes(config_.DbPath(), deadline, *db);
    if (!deletes) return std::unexpected(deletes.error());
    internal::tableDrainer drainer(*db, table, log_);
    if (auto drained = DrainTable(deadline, drainer, *lbWriter_, std::move(*deletes)); !drained) return drained;
  }
  log_.Info("Database drained successfully");
  return {};
}

dral::errors::Status Drainer::Preview(const dral::deadline::Deadline& deadline) {
  // Neither the drain lock nor a writable database is needed: nothing is
  // sent or deleted. Nor are the lines that would tell of a drain logged.
  std::vector<std::string> tables;
  auto db = OpenAndList(config_.DbPath(), deadline, tables);
  if (!db) return std::unexpected(db.error());
  for (const std::string& table : tables) {
    if (table != kOperationsTable) continue;
    internal::tableDrainer drainer(*db, table, log_);
    if (auto shown = PreviewTable(deadline, drainer, *lbWriter_); !shown) return shown;
  }
  return {};
}

}  // namespace database
