#include "cmd/plugin/telemetry/database/drainer.h"

#include <string>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/internal/drain_lock.h"
#include "cmd/plugin/telemetry/database/internal/service_wait.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/internal/table_drainer.h"
#include "plugin-runtime/errors/controls.h"

namespace database {

namespace {

using internal::kOperationsTable;

// The page cache the deletes' connection keeps between its transactions.
// It cannot hold the pages the reading connection just read (each
// connection has its own cache), and as it does not spill, a delete keeps
// every page it changes (about 3.4 MB for 10,000 rows of the host tool's)
// until it commits whatever this size. Measured on 1,000,000 rows, 8 MiB
// saved no CPU time over 2 MiB and cost 7 MiB more at the peak.
constexpr int kDeleteCacheKiB = 2 << 10;

// The deletes' own connection, to the file the drain reads.
dral::errors::Result<internal::Database> OpenForDeletes(const std::string& path,
                                                        const dral::deadline::Deadline& deadline,
                                                        const internal::Database& reading) {
  auto db = internal::Database::Open(path, deadline);
  if (!db) return dral::logging::Failed("failed to connect to database", db.error(), "failed to open database");
  if (!db->SameFile(reading)) {
    return dral::logging::Failed(
        "failed to connect to database",
        dral::errors::Error(dral::errors::EscapeControls(path) + ": the file changed while it was opened"),
        "failed to open database");
  }
  // Both connection-local, and only for this run: nothing of the file
  // changes. Without spilling, a delete asks for the exclusive lock only
  // when it commits, which it does while no reading pass of this drain is
  // open (TableRows' gate); so the reading connection never waits for a
  // delete that waits for it. A delete that outgrows the cache takes more
  // memory, within SQLite's heap limit, or fails.
  for (const std::string& pragma :
       {"PRAGMA cache_size = -" + std::to_string(kDeleteCacheKiB), std::string("PRAGMA cache_spill = OFF")}) {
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
  dral::errors::Result<std::vector<std::string>> listed = db ? listTables(deadline, *db) : ListingFailed(db.error());
  if (!listed) {
    return dral::logging::Failed("failed to connect to database", listed.error(),
                                 "failed to list table in database " + dral::errors::EscapeControls(path));
  }
  tables = std::move(*listed);
  return db;
}

}  // namespace

DrainConfig NewDrainConfig(bool optIn, std::string dbPath) { return DrainConfig(optIn, std::move(dbPath)); }

Drainer NewDrainer(BatchWriter& lbWriter, dral::logging::LoggerImpl log, DrainConfig config) {
  return Drainer(lbWriter, std::move(log), std::move(config));
}

dral::errors::Status Drainer::Drain(const dral::deadline::Deadline& deadline) {
  if (!config_.OptIn()) return {};

  // Another collect already draining this database file takes the rows.
  // Declared before every connection of the drain, which all close first:
  // closing its descriptor then drops no lock of SQLite's.
  auto lock = internal::TakeDrainLock(config_.DbPath());
  if (!lock && lock.error().kind() == dral::errors::Kind::kBusy) {
    dral::logging::V(4).Info(lock.error().message());
    return {};
  }
  if (!lock) return dral::logging::Failed("failed to connect to database", lock.error(), "failed to open database");

  // A service that turned a run away may have asked the runs after it to
  // leave it alone for a while; the record is read and written under the
  // lock.
  auto wait = internal::ServiceWait::For(config_.DbPath());
  if (!wait) return dral::logging::Failed("failed to connect to database", wait.error(), "failed to open database");
  if (const auto until = wait->Until(internal::WallClock::now())) {
    dral::logging::V(4).Info("the collection service asked to wait until " + internal::Rfc3339(*until));
    return {};
  }
  dral::errors::Status drained = DrainLocked(deadline, *lock);
  // Whether the run failed or not, what the service answered decides.
  if (auto followed = wait->Follow(lbWriter_->Advice(), internal::WallClock::now()); !followed) {
    dral::logging::V(4).Error(followed.error(), "failed to keep the collection service's wait");
  }
  return drained;
}

dral::errors::Status Drainer::DrainLocked(const dral::deadline::Deadline& deadline, const internal::DrainLock& lock) {
  // Closed on every way out of this function.
  std::vector<std::string> tables;
  auto db = OpenAndList(config_.DbPath(), deadline, tables);
  if (!db) return db.error();
  // The file drained must be the one locked: a rename between the two
  // opens would otherwise leave it to two drains at once.
  if (!lock.Locks(db->device(), db->inode())) {
    return dral::logging::Failed(
        "failed to connect to database",
        dral::errors::Error(dral::errors::EscapeControls(config_.DbPath()) + ": the file changed while it was opened"),
        "failed to open database");
  }

  log_.Info("draining database...");
  for (const std::string& table : tables) {
    if (table != kOperationsTable) continue;
    auto deletes = OpenForDeletes(config_.DbPath(), deadline, *db);
    if (!deletes) return deletes.error();
    internal::tableDrainer drainer(*db, table, log_);
    if (auto drained = drainer.Drain(deadline, *lbWriter_, std::move(*deletes)); !drained) return drained;
  }
  log_.Info("Database drained successfully");
  return {};
}

dral::errors::Status Drainer::Preview(const dral::deadline::Deadline& deadline) {
  // Neither the drain lock nor a writable database is needed: nothing is
  // sent or deleted. Nor are the lines that would tell of a drain logged.
  std::vector<std::string> tables;
  auto db = OpenAndList(config_.DbPath(), deadline, tables);
  if (!db) return db.error();
  for (const std::string& table : tables) {
    if (table != kOperationsTable) continue;
    internal::tableDrainer drainer(*db, table, log_);
    if (auto shown = drainer.Preview(deadline, *lbWriter_); !shown) return shown;
  }
  return {};
}

}  // namespace database
