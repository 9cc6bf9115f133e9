/*
 * Converts between instants and civil fields with the chrono calendar types: one direction adds
 * the offset before splitting the instant, the other subtracts it after summing the fields.
 */
#include "plugin-runtime/base/time.h"

namespace dral::base {

CivilTime CivilTimeAt(std::chrono::sys_time<std::chrono::nanoseconds> utc, int32_t offset_seconds) {
  using namespace std::chrono;
  const auto local = utc + seconds(offset_seconds);
  // floor rounds towards the past, so the time of day stays non-negative before 1970: one second
  // before the epoch gives day -1 and 23:59:59, not day 0 and -1 second.
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> clock(local - day);
  return {.year = static_cast<int32_t>(date.year()),
          .month = static_cast<int32_t>(static_cast<unsigned>(date.month())),
          .day = static_cast<int32_t>(static_cast<unsigned>(date.day())),
          .hour = static_cast<int32_t>(clock.hours().count()),
          .minute = static_cast<int32_t>(clock.minutes().count()),
          .second = static_cast<int32_t>(clock.seconds().count()),
          .nanosecond = static_cast<int32_t>(clock.subseconds().count()),
          .offset_seconds = offset_seconds};
}

std::optional<std::chrono::sys_seconds> SecondsOf(const CivilTime& t) {
  using namespace std::chrono;
  // Months and days outside their ranges are refused here, before they are
  // narrowed to the unsigned fields of year_month_day.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return std::nullopt;
  const year_month_day date{year(t.year), month(static_cast<unsigned>(t.month)), day(static_cast<unsigned>(t.day))};
  // Catches days that pass the range check but are missing from their month, such as 31 April.
  if (!date.ok()) return std::nullopt;
  return sys_days(date) + hours(t.hour) + minutes(t.minute) + seconds(t.second) - seconds(t.offset_seconds);
}

}  // namespace dral::base
