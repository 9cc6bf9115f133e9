// The drain loop of one table, in one place: take a batch (TableRows, the
// SQL), send it (the BatchWriter, the wire; a batch refused as too large is
// split), hand the accepted rows to the deleter (RowDeleter, on a thread and
// a connection of its own), and again until the table holds nothing more for
// this drain. Preview reads the same way and hands each batch to a writer
// that shows it.
//
//   tableDrainer table(db, "dral_cli_operations", log);
//   dral::errors::Status drained = table.Drain(deadline, writer, std::move(second_connection));
//   // or, to only look: table.Preview(deadline, shown);
//
// Each batch is sent on a thread of its own while the next one is read; the
// first is small, later ones grow with the throughput measured and the time
// left. However many batches it takes, a drain tells of its progress as a
// drain of one batch does: "collecting", "sending", "successfully sent",
// "cleaning", "successfully cleaned", each once and in that order. A row
// that cannot be read or sent stays in the table, the rows after it go on,
// and the drain then fails with "failed to send data".
#pragma once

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
  // `db`, the reading connection, is borrowed and must outlive the drainer;
  // its statements run under its deadline.
  tableDrainer(Database& db, std::string table, const dral::logging::LoggerImpl& log)
      : table_(std::move(table)), log_(log.WithValues({"table_name", table_})), rows_(db, table_) {}

  // Sends the table's rows batch by batch and deletes, through `deletes` (a
  // second connection to the same file), the rows the service accepted.
  // `deadline` bounds the sends and the deletes' grace; it is the one the
  // connections were opened under.
  dral::errors::Status Drain(const dral::deadline::Deadline& deadline, BatchWriter& lbWriter, Database deletes);
  // The batches a drain would send on a fast link, each handed to `shown` as
  // it is read; no row is deleted.
  dral::errors::Status Preview(const dral::deadline::Deadline& deadline, BatchWriter& shown);

  // The loop's steps. collect reads the next batch (TableRows::Read).
  dral::errors::Result<CollectedBatch> collect(BatchLimits limits);
  // Posts `document` (the batch, or an array of some of its rows).
  SendOutcome send(const dral::deadline::Deadline& deadline, std::string_view document, BatchWriter& lbWriter);

 private:
  std::string table_;
  dral::logging::LoggerImpl log_;
  TableRows rows_;
};

}  // namespace database::internal
