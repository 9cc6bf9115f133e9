// Arbitrary texts through the reader of DATE / DATETIME / TIMESTAMP column
// texts. A text it takes as a point in time must have every field in range,
// must encode as RFC 3339, and that encoding must read back as the same point
// in time and offset.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/plugin/telemetry/database/batch.h"
#include "cmd/plugin/telemetry/database/time_text.h"

namespace {

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysIn(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool InRange(const database::Time& t) {
  return t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysIn(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
         t.second >= 0 && t.second <= 59 && t.nanosecond >= 0 && t.nanosecond < 1'000'000'000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto time = database::ParseTimeText(text);
  if (!time) return 0;
  if (!InRange(*time)) std::abort();

  std::string encoded;
  if (!database::AppendTime(encoded, *time)) return 0;  // an offset no RFC 3339 text can hold
  // The encoding is a JSON string: strip its quotes and read it again.
  if (encoded.size() < 2 || encoded.front() != '"' || encoded.back() != '"') std::abort();
  const auto again = database::ParseTimeText(std::string_view(encoded).substr(1, encoded.size() - 2));
  if (!again || !(*again == *time)) std::abort();
  return 0;
}
