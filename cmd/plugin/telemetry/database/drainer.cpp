#include "cmd/plugin/telemetry/database/drainer.h"

#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/internal/table_drainer.h"
#include "plugin-runtime/log/writer.h"

namespace database {

namespace {

constexpr char kOperationsTable[] = "dral_cli_operations";

}  // namespace

DrainConfig NewDrainConfig(bool optIn, std::string dbPath) { return DrainConfig(optIn, std::move(dbPath)); }

Drainer NewDrainer(lumbrook::BatchWriter& lbWriter, logging::LoggerImpl log, DrainConfig config) {
  return Drainer(lbWriter, std::move(log), std::move(config));
}

errors::Status Drainer::Drain(const deadline::Deadline& deadline) {
  if (!config_.OptIn()) return {};

  // Closed on every way out of this function.
  auto db = internal::Database::Open(config_.DbPath(), deadline);
  if (!db) {
    logging::V(4).Error(db.error(), "failed to open database");
    return errors::New("failed to connect to database");
  }
  auto tables = internal::listTables(deadline, *db);
  if (!tables) {
    logging::V(4).Error(tables.error(), "failed to list table in database " + config_.DbPath());
    return errors::New("failed to connect to database");
  }

  log_.Info("draining database...");
  for (const std::string& table : *tables) {
    if (table != kOperationsTable) continue;
    internal::tableDrainer drainer(*db, table, log_);

    auto rows = drainer.collect(deadline);
    if (!rows) {
      logging::V(4).Error(rows.error(), "failure in collecting data");
      return errors::New("failed to collect data from the database");
    }
    if (rows->rows_read == 0) continue;

    if (auto sent = drainer.send(deadline, *rows, *lbWriter_); !sent) {
      const logging::LoggerImpl log = logging::V(4);
      if (logging::DefaultWriter().Accepts(log.Enabled())) {
        // The batch in its encoded form: every row with its keys in order.
        const std::string_view document = rows->encode_failure ? std::string_view(rows->failed_row)
                                                               : rows->batch.document();
        std::string message = "Failed to send data: ";
        message += document;
        message += ", \ntable: ";
        message += table;
        log.Error(sent.error(), message);
      }
      return errors::New("failed to send data");
    }

    if (auto cleaned = drainer.clean(deadline, *rows); !cleaned) {
      logging::V(4).Error(cleaned.error(), "failure in cleaning data", {"table", table});
      return errors::New("failed to drain database");
    }
  }
  log_.Info("Database drained successfully");
  return {};
}

}  // namespace database
