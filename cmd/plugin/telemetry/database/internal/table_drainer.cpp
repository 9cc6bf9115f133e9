#include "cmd/plugin/telemetry/database/internal/table_drainer.h"

namespace database::internal {

dral::errors::Result<CollectedBatch> tableDrainer::collect(const dral::deadline::Deadline& deadline, BatchLimits limits) {
  log_.Info("collecting data from table");
  return rows_.Read(deadline, limits);
}

SendOutcome tableDrainer::send(const dral::deadline::Deadline& deadline, const CollectedBatch&,
                               std::string_view document, BatchWriter& lbWriter) {
  log_.Info("sending data to Lum Brook");
  if (auto sent = lbWriter.Write(deadline, document); !sent) {
    // The whole batch is copied into the line only when some destination
    // takes it.
    const dral::logging::LoggerImpl log = dral::logging::V(4);
    if (log.Accepted()) {
      log.Error(sent.error(), "failed to send data to Lum Brook", {"table", table_, "data", document});
    }
    return lbWriter.RefusedAsTooLarge(sent.error()) ? SendOutcome::kTooLarge : SendOutcome::kFailed;
  }
  log_.Info("successfully sent telemetry data");
  return SendOutcome::kAccepted;
}

dral::errors::Status tableDrainer::clean(const dral::deadline::Deadline& deadline, Database& db, const CollectedBatch& rows,
                                   size_t first, size_t last) const {
  log_.Info("cleaning data from table");
  if (auto deleted = rows_.Delete(deadline, db, rows, first, last); !deleted) {
    return dral::logging::Failed("failed to clean data from the table", deleted.error(), "failed to clean data from table",
                           {"table", table_});
  }
  log_.Info("successfully cleaned data from table");
  return {};
}

}  // namespace database::internal
