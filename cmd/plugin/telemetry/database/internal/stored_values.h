// Values as SQLite stores them, owned: what names a row for good (its key,
// or every column's value) outlives the statement that read it, and is bound
// again, byte for byte, to the statement that deletes the row.
//
//   StoredValue last;
//   if (!Store(stmt, 0, last)) ...;                 // out of memory
//   StoredValues keys;                              // of many rows, one buffer
//   keys.Add(stmt, 0);  keys.Bind(deleting, 1, 0);
//   Shown(keys.Get(0, 1));                          // "[1]", for a log line
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugin-runtime/errors/errors.h"

namespace database::internal {

// A value as SQLite stores it, owned.
struct StoredValue {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes{};  // of a text or blob
};

// Copies column `column` of the current row of `stmt`; false when memory
// runs out.
bool Store(sqlite3_stmt* stmt, int column, StoredValue& value);

// Binds `values` to the parameters from `first` on; `copy` when a value may
// go before the statement is done with it.
dral::errors::Status BindAll(sqlite3_stmt* stmt, int first, std::span<const StoredValue> values, bool copy);

// A readable form of stored values for log lines: "[1,\"a\",null]".
std::string Shown(std::span<const StoredValue> values);

// Stored values of many rows, one after another, their texts and blobs in
// one buffer (a batch holds tens of thousands of them).
class StoredValues {
 public:
  size_t size() const { return slots_.size(); }
  void Reserve(size_t count) { slots_.reserve(count); }
  // Appends a column of the current row; false when memory runs out.
  bool Add(sqlite3_stmt* stmt, int column);
  // Keeps the first `count`.
  void Resize(size_t count);
  StoredValue Get(size_t i) const;
  std::vector<StoredValue> Get(size_t first, size_t count) const;
  // Binds value `i` to parameter `index`; this must stay unchanged while the
  // statement uses it.
  dral::errors::Status Bind(sqlite3_stmt* stmt, int index, size_t i) const;

 private:
  struct Slot {
    int type;
    int64_t integer;
    double real;
    size_t offset;  // of a text's or blob's bytes
    size_t size;
  };
  std::vector<Slot> slots_;
  std::string bytes_;
};

}  // namespace database::internal
