// batch: the JSON document that carries a table's rows to the collection
// service, built row by row.
//
//   database::BatchBuilder batch({"id", "command"}, {{"@table", "dral_cli_operations"}});
//   database::Value row[] = {int64_t{1}, database::Text{"login"}};
//   if (auto ok = batch.AddRow(row); !ok) ...      // an infinite float, a year past 9999
//   batch.document();  // [{"@table":"dral_cli_operations","command":"login","id":1}]
//
// One object per row, members in ascending byte order of their keys, no
// white space. Strings use the program's one JSON escaping; floats the
// shortest text that reads back the same; byte strings Base64; points in time
// RFC 3339 with the fraction trimmed and "Z" for UTC. The document lives in
// one buffer that grows in place, so a table costs about one copy of its
// encoded form.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/value.h"
#include "plugin-runtime/errors/errors.h"

namespace database {

// AddRow's failure for a row whose text would pass the bound it was given;
// it is of the kind kTooLarge, which no other failure of AddRow is.
inline constexpr char kRowTooLong[] = "row too long for one batch";

// Appends one value as the batch writes it. Fails, appending nothing, for an
// infinite or NaN float and for a time outside the years 0 to 9999.
dral::errors::Status AppendValue(std::string& out, const Value& value);
// "2024-05-01T10:20:30.5+02:00", "2024-05-01T08:20:30Z".
dral::errors::Status AppendTime(std::string& out, const Time& time);

class BatchBuilder {
 public:
  // The keys of every row's values, in the order AddRow receives them, and
  // members that every row has with the same text, after them (encoded once,
  // here). When a key occurs more than once, the last of its values counts.
  explicit BatchBuilder(const std::vector<std::string>& keys,
                        const std::vector<std::pair<std::string, std::string>>& fixed_texts = {});
  ~BatchBuilder();
  BatchBuilder(BatchBuilder&&) noexcept;
  BatchBuilder& operator=(BatchBuilder&&) noexcept;

  // Makes room for a document of `bytes` in one allocation, so that a batch
  // of known bound never grows by copying (false when memory runs out;
  // the builder then still grows as needed).
  bool Reserve(size_t bytes);

  // Adds a row (one value per key). On failure the document is unchanged.
  // A row whose object would be longer than `max_row_bytes` fails with
  // kRowTooLong (kind kTooLarge) as soon as the values encoded so far pass it, so that no more
  // than one value's text is built beyond the bound.
  dral::errors::Status AddRow(std::span<const Value> values, size_t max_row_bytes = SIZE_MAX);

  size_t rows() const { return rows_; }
  // The whole array, "[]" while there are no rows.
  std::string_view document() const;

  // How many rows, counted from the first, make an array of at most `bytes`.
  size_t RowsWithin(size_t bytes) const;
  // Drops every row from the `keep`-th on; the document stays a whole array.
  void Truncate(size_t keep);
  // The array of the rows from `first` up to (not including) `last` alone,
  // exactly as those rows stand in the document.
  std::string Slice(size_t first, size_t last) const;

  // A readable form of a row, members in document order, that never fails
  // (infinite floats as +Inf/-Inf): for log lines about a row that could
  // not be encoded.
  std::string Describe(std::span<const Value> values) const;

 private:
  struct Member {
    size_t source;  // index of the value in AddRow's span
    // `{"key":` for the first member, `,"key":` after, led by the fixed
    // members that come before it.
    std::string prefix;
  };

  // malloc'd storage: realloc can grow a large block by remapping pages
  // instead of copying it, so the document never exists twice.
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };

  bool Append(std::string_view bytes);  // false when memory runs out

  std::vector<Member> members_;
  std::string suffix_;  // the fixed members after the last of members_, and `}`
  size_t width_ = 0;    // number of values per row
  std::unique_ptr<char, FreeDeleter> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t rows_ = 0;
  std::vector<size_t> row_ends_;  // where each row's text ends in the document
  std::string row_;               // scratch for the row being encoded
};

}  // namespace database
