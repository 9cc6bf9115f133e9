// One table's part of a drain: read it into an encoded batch, send the batch,
// delete the rows that were read. Also the listing of a database's tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/batch.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/lumbrook/writer.h"
#include "plugin-runtime/log/log.h"

namespace database::internal {

// The names of all tables, in the order SQLite lists them.
errors::Result<std::vector<std::string>> listTables(const deadline::Deadline& deadline, Database& db);

// Which rows a batch holds, so that exactly those can be deleted: runs of
// consecutive rowids (a table is normally read in rowid order, so this is
// one run). Tables without rowid can only be emptied as a whole.
class RowSet {
 public:
  void Add(int64_t rowid) {
    if (!runs_.empty() && runs_.back().second != INT64_MAX && runs_.back().second + 1 == rowid) {
      ++runs_.back().second;
    } else {
      runs_.emplace_back(rowid, rowid);
    }
  }
  const std::vector<std::pair<int64_t, int64_t>>& runs() const { return runs_; }

 private:
  std::vector<std::pair<int64_t, int64_t>> runs_;
};

struct CollectedBatch {
  BatchBuilder batch;
  size_t rows_read = 0;
  // The column that reaches the rowid ("rowid", "_rowid_" or "oid", whichever
  // no column of the table hides); empty for a table without rowid.
  std::string rowid_column;
  RowSet rowids;
  // The first row that could not be encoded: why, and the row itself.
  std::optional<errors::Error> encode_failure;
  std::string failed_row;
};

class tableDrainer {
 public:
  tableDrainer(Database& db, std::string table, const logging::LoggerImpl& log)
      : db_(&db), table_(std::move(table)), log_(log.WithValues({"table_name", table_})) {}

  errors::Result<CollectedBatch> collect(const deadline::Deadline& deadline);
  errors::Status send(const deadline::Deadline& deadline, const CollectedBatch& rows,
                      lumbrook::BatchWriter& lbWriter);
  // Deletes the rows of the batch.
  errors::Status clean(const deadline::Deadline& deadline, const CollectedBatch& rows);

 private:
  Database* db_;
  std::string table_;
  logging::LoggerImpl log_;
};

}  // namespace database::internal
