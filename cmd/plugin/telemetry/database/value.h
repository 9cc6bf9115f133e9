// value: the values of one usage row, as the drainer reads them from SQLite
// and the batch encoder writes them.
//
//   database::Value v = int64_t{42};                 // INTEGER
//   database::Value t = database::Text{"dral login"}; // TEXT, borrowed bytes
//   database::Value when = database::Time{.year = 2024, .month = 5, .day = 1,
//                                         .offset_seconds = 2 * 3600};
//
// Text and Blob only borrow their bytes: while the drainer streams a table,
// they point into SQLite's copy of the current row and are encoded before the
// next row is read, so no row is ever copied.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "plugin-runtime/base/rfc3339.h"

namespace database {

struct Null {
  bool operator==(const Null&) const = default;
};

struct Text {
  std::string_view bytes;  // not necessarily valid UTF-8
  bool operator==(const Text&) const = default;
};

struct Blob {
  std::string_view bytes;
  bool operator==(const Blob&) const = default;
};

// A point in time as written in some offset from UTC: the civil date and
// time in that offset, plus the offset.
using Time = dral::base::CivilTime;

// One of the six kinds: null, 64-bit integer, 64-bit float, text, byte
// string, point in time.
using Value = std::variant<Null, int64_t, double, Text, Blob, Time>;

}  // namespace database
