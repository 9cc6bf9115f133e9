// Rows read for one batch: the encoded batch and what names each of its rows
// for good, and the part of such a batch that the service accepted.
//
//   CollectedBatch rows = *table_rows.Read(limits);
//   deletes.Add(CollectedBatch::NamesOf(rows), 0, rows.rows());   // only the names
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/batch.h"
#include "cmd/plugin/telemetry/database/internal/stored_values.h"

namespace database::internal {

struct CollectedBatch {
  explicit CollectedBatch(BatchBuilder builder) : batch(std::move(builder)) {}
  // What names the rows of `rows`, without their text.
  static CollectedBatch NamesOf(const CollectedBatch& rows) {
    CollectedBatch names{BatchBuilder(std::vector<std::string>{})};
    names.rowids = rows.rowids;
    names.keys = rows.keys;
    names.key_width = rows.key_width;
    return names;
  }
  size_t rows() const { return rowids.size(); }

  BatchBuilder batch;
  // The rowid of every row read, in order (0 where no rowid can be named).
  std::vector<int64_t> rowids;
  // Where the rowid alone does not name a row for good: the values that do,
  // `key_width` of them per row, row after row.
  StoredValues keys;
  size_t key_width = 0;
};

// The rows from `first` up to (not including) `last` of a batch the service
// accepted.
struct AcceptedRows {
  const CollectedBatch* rows;
  size_t first;
  size_t last;
};

}  // namespace database::internal
