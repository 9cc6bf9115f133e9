// One table's part of a drain: read it batch by batch in a stable order,
// send a batch, delete the rows of a batch the service accepted. The SQL of
// each step is TableRows' (table_rows.h).
//
//   tableDrainer table(db, "dral_cli_operations", log);
//   auto rows = table.collect(deadline, {.max_rows = 10'000, .max_bytes = 256 << 10, .max_row_bytes = 4 << 20});
//   if (table.send(deadline, *rows, rows->batch.document(), writer) == SendOutcome::kAccepted)
//     table.clean(deadline, deletes, *rows, 0, rows->rows());   // `deletes`: a second connection
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmd/plugin/telemetry/database/batch_writer.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/internal/table_rows.h"
#include "plugin-runtime/log/log.h"

namespace database::internal {

// The table of the host tool's recorded operations: the one a drain empties.
inline constexpr char kOperationsTable[] = "dral_cli_operations";

enum class SendOutcome { kAccepted, kTooLarge, kFailed };

class tableDrainer {
 public:
  tableDrainer(Database& db, std::string table, const dral::logging::LoggerImpl& log)
      : table_(std::move(table)), log_(log.WithValues({"table_name", table_})), rows_(db, table_) {}

  // Reads the next batch (TableRows::Read).
  dral::errors::Result<CollectedBatch> collect(const dral::deadline::Deadline& deadline, BatchLimits limits);
  void PutBack(CollectedBatch& rows, size_t keep) { rows_.PutBack(rows, keep); }
  bool exhausted() const { return rows_.exhausted(); }
  const std::optional<std::string>& skipped() const { return rows_.skipped(); }

  // Posts `document` (the batch, or an array of some of its rows).
  SendOutcome send(const dral::deadline::Deadline& deadline, const CollectedBatch& rows, std::string_view document,
                   BatchWriter& lbWriter);
  // Deletes the rows from `first` up to (not including) `last` of the batch
  // through `db` (TableRows::Delete).
  dral::errors::Status clean(const dral::deadline::Deadline& deadline, Database& db, const CollectedBatch& rows, size_t first,
                       size_t last) const;

 private:
  std::string table_;
  dral::logging::LoggerImpl log_;
  TableRows rows_;
};

}  // namespace database::internal
