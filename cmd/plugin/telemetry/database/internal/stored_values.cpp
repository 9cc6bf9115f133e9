/*
 * Carries column values from one SQLite statement to another without changing their storage class.
 * A column is first viewed in place, then its bytes are copied, either into a value of its own or
 * onto the end of one buffer shared by many values, where a slot remembers its offset and size.
 * Binding goes the other way and picks the SQLite call by the recorded type.
 */
#include "cmd/plugin/telemetry/database/internal/stored_values.h"

#include <optional>
#include <string_view>

#include "cmd/plugin/telemetry/database/batch.h"
#include "cmd/plugin/telemetry/database/value.h"

namespace database::internal {

namespace {

// A column of the current row as SQLite holds it: its bytes stay SQLite's
// until the next step.
struct Column {
  int type;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes{};
};

// The one way a column is copied; nothing when memory runs out.
std::optional<Column> Peek(sqlite3_stmt* stmt, int column) {
  // Asked before the value is read, since SQLite leaves the type undefined after a conversion;
  // each case then reads by the stored type.
  Column value{.type = sqlite3_column_type(stmt, column)};
  switch (value.type) {
    case SQLITE_INTEGER:
      value.integer = sqlite3_column_int64(stmt, column);
      break;
    case SQLITE_FLOAT:
      value.real = sqlite3_column_double(stmt, column);
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* bytes = value.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                                                    : sqlite3_column_blob(stmt, column);
      // Asked after the pointer: fetching text may convert it to UTF-8, and the size must be that
      // of the converted bytes.
      const int size = sqlite3_column_bytes(stmt, column);
      // No pointer is an empty blob, or memory running out.
      if (!bytes) {
        if (value.type == SQLITE_BLOB && size == 0) break;
        return std::nullopt;
      }
      value.bytes = std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(size));
      break;
    }
    default:
      break;
  }
  return value;
}

// Binds a value of the type SQLite stored: `bytes` for a text or blob.
dral::errors::Status BindTyped(sqlite3_stmt* stmt, int index, int type, int64_t integer, double real,
                               std::string_view bytes, bool copy) {
  // With SQLITE_STATIC SQLite keeps only the pointer, so the bytes must stay in place until the
  // parameter is bound again or the statement is finalized.
  const auto keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  int code = SQLITE_OK;
  switch (type) {
    case SQLITE_INTEGER:
      code = sqlite3_bind_int64(stmt, index, integer);
      break;
    case SQLITE_FLOAT:
      code = sqlite3_bind_double(stmt, index, real);
      break;
    case SQLITE_TEXT:
      code = sqlite3_bind_text64(stmt, index, bytes.data(), bytes.size(), keep, SQLITE_UTF8);
      break;
    case SQLITE_BLOB:
      // A null pointer would bind NULL here. Both callers pass views of a std::string, whose
      // data() is not null, so an empty blob stays a blob.
      code = sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), keep);
      break;
    default:
      code = sqlite3_bind_null(stmt, index);
  }
  if (code != SQLITE_OK) return dral::errors::New(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  return {};
}

}  // namespace

bool Store(sqlite3_stmt* stmt, int column, StoredValue& value) {
  const std::optional<Column> peeked = Peek(stmt, column);
  if (!peeked) return false;
  value = StoredValue{
      .type = peeked->type, .integer = peeked->integer, .real = peeked->real, .bytes = std::string(peeked->bytes)};
  return true;
}

dral::errors::Status BindAll(sqlite3_stmt* stmt, int first, std::span<const StoredValue> values, bool copy) {
  for (size_t i = 0; i < values.size(); ++i) {
    const StoredValue& value = values[i];
    // With `first` 3, two values go to ?3 and ?4. A failure leaves the earlier ones bound.
    if (auto bound =
            BindTyped(stmt, first + static_cast<int>(i), value.type, value.integer, value.real, value.bytes, copy);
        !bound) {
      return bound;
    }
  }
  return {};
}

std::string Shown(std::span<const StoredValue> values) {
  std::string shown = "[";
  for (const StoredValue& value : values) {
    if (shown.size() > 1) shown += ',';
    Value as;
    switch (value.type) {
      case SQLITE_INTEGER:
        as = value.integer;
        break;
      case SQLITE_FLOAT:
        as = value.real;
        break;
      case SQLITE_TEXT:
        as = Text{value.bytes};
        break;
      case SQLITE_BLOB:
        as = Blob{value.bytes};
        break;
      default:
        as = Null{};
    }
    // SQLite stores NaN as NULL, so the sign is enough to name a real that is not finite.
    if (!AppendValue(shown, as)) shown += value.real > 0 ? "+Inf" : "-Inf";
  }
  return shown + "]";
}

bool StoredValues::Add(sqlite3_stmt* stmt, int column) {
  const std::optional<Column> peeked = Peek(stmt, column);
  if (!peeked) return false;
  // The slot is made before the bytes are appended, so the buffer's size is still their start:
  // after "ab", "xyz" gets offset 2 and size 3. A number or NULL gets size 0.
  slots_.push_back(Slot{.type = peeked->type,
                        .integer = peeked->integer,
                        .real = peeked->real,
                        .offset = bytes_.size(),
                        .size = peeked->bytes.size()});
  bytes_.append(peeked->bytes);
  return true;
}

void StoredValues::Resize(size_t count) {
  if (count >= slots_.size()) return;
  // The first dropped slot starts where the kept bytes end. For "ab", 7, "xyz" the offsets are 0,
  // 2, 2, so keeping two leaves "ab".
  bytes_.resize(slots_[count].offset);
  slots_.resize(count);
}

StoredValue StoredValues::Get(size_t i) const {
  const Slot& slot = slots_[i];
  return StoredValue{
      .type = slot.type, .integer = slot.integer, .real = slot.real, .bytes = bytes_.substr(slot.offset, slot.size)};
}

std::vector<StoredValue> StoredValues::Get(size_t first, size_t count) const {
  std::vector<StoredValue> values;
  for (size_t i = first; i < first + count; ++i) values.push_back(Get(i));
  return values;
}

dral::errors::Status StoredValues::Bind(sqlite3_stmt* stmt, int index, size_t i) const {
  const Slot& slot = slots_[i];
  // The view is taken before substr: a substr of the string itself would be a temporary, gone
  // before the statement reads the bytes.
  return BindTyped(stmt, index, slot.type, slot.integer, slot.real,
                   std::string_view(bytes_).substr(slot.offset, slot.size), false);
}

}  // namespace database::internal
