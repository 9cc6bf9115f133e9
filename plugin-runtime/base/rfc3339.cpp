#include "plugin-runtime/base/rfc3339.h"

namespace dral::base {
namespace {

// Writes `value` as printf's "%0<width>lld" does (the sign counts towards
// the width); returns the position after it. Without printf: this runs for
// every time value of an upload.
char* PutNumber(char* at, long long value, int width) {
  char digits[24];
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *at++ = '-';
    --width;
  }
  for (int pad = width - n; pad > 0; --pad) *at++ = '0';
  while (n > 0) *at++ = digits[--n];
  return at;
}

}  // namespace

CivilTime CivilTimeAt(std::chrono::sys_time<std::chrono::nanoseconds> utc, int32_t offset_seconds) {
  using namespace std::chrono;
  const auto local = utc + seconds(offset_seconds);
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

void AppendRfc3339(std::string& out, const CivilTime& t) {
  // Eight fields of at most 11 bytes each, and the separators.
  char text[128];
  char* at = text;
  at = PutNumber(at, t.year, 4);
  *at++ = '-';
  at = PutNumber(at, t.month, 2);
  *at++ = '-';
  at = PutNumber(at, t.day, 2);
  *at++ = 'T';
  at = PutNumber(at, t.hour, 2);
  *at++ = ':';
  at = PutNumber(at, t.minute, 2);
  *at++ = ':';
  at = PutNumber(at, t.second, 2);
  if (t.nanosecond > 0) {
    *at++ = '.';
    at = PutNumber(at, t.nanosecond, 9);
    while (at[-1] == '0') --at;  // trailing zeros go; the fraction is not zero
  }
  if (t.offset_seconds == 0) {
    *at++ = 'Z';
  } else {
    *at++ = t.offset_seconds < 0 ? '-' : '+';
    const long long seconds = t.offset_seconds;  // wide enough for the magnitude of any int32
    const long long minutes = (seconds < 0 ? -seconds : seconds) / 60;
    at = PutNumber(at, minutes / 60, 2);
    *at++ = ':';
    at = PutNumber(at, minutes % 60, 2);
  }
  out.append(text, static_cast<size_t>(at - text));
}

}  // namespace dral::base
