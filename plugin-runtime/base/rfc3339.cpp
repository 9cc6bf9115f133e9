/*
 * Converts between CivilTime and its text form by hand, digit by digit. Writing fills a stack
 * buffer through PutNumber and appends it in one go, without checking ranges. Reading checks the
 * length and separators first, then takes digit pairs at fixed positions, and last the optional
 * fraction and offset.
 */
#include "plugin-runtime/base/rfc3339.h"

#include "plugin-runtime/base/hex.h"

namespace dral::base {
namespace {

// Writes `value` as printf's "%0<width>lld" does (the sign counts towards
// the width); returns the position after it. Without printf: this runs for
// every time value of an upload.
char* PutNumber(char* at, long long value, int width) {
  char digits[24];
  int n = 0;
  // Negated as unsigned, because negating the smallest long long would overflow.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *at++ = '-';
    --width;
  }
  // The digits were collected lowest first, so zeros go out before they are copied in reverse. For
  // -5 at width 4 the sign leaves width 3, giving "-005".
  for (int pad = width - n; pad > 0; --pad) *at++ = '0';
  while (n > 0) *at++ = digits[--n];
  return at;
}

// Two digits at `at`, or -1.
int TwoDigits(std::string_view text, size_t at) {
  // Reads two bytes without a bounds check: the caller must have checked the length.
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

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
    // All nine digits are needed before trimming: 500 becomes "000000500", then "0000005".
    at = PutNumber(at, t.nanosecond, 9);
    while (at[-1] == '0') --at;  // trailing zeros go; the fraction is not zero
  }
  if (t.offset_seconds == 0) {
    *at++ = 'Z';
  } else {
    *at++ = t.offset_seconds < 0 ? '-' : '+';
    const long long seconds = t.offset_seconds;  // wide enough for the magnitude of any int32
    // Whole minutes only: 19859 seconds give 330 minutes, "05:30". An offset of -30 keeps its sign
    // and gives "-00:00".
    const long long minutes = (seconds < 0 ? -seconds : seconds) / 60;
    at = PutNumber(at, minutes / 60, 2);
    *at++ = ':';
    at = PutNumber(at, minutes % 60, 2);
  }
  out.append(text, static_cast<size_t>(at - text));
}

std::optional<CivilTime> ParseRfc3339(std::string_view text) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const int y1 = TwoDigits(text, 0), y2 = TwoDigits(text, 2), month = TwoDigits(text, 5), day = TwoDigits(text, 8);
  const int hour = TwoDigits(text, 11), minute = TwoDigits(text, 14), second = TwoDigits(text, 17);
  // The -1 of a pair that is not two digits fails these lower bounds too.
  if (y1 < 0 || y2 < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return std::nullopt;
  }
  CivilTime t{.year = y1 * 100 + y2, .month = month, .day = day, .hour = hour, .minute = minute, .second = second};
  // Asked only once the month is known to be within 1 to 12.
  if (day > DaysInMonth(t.year, month)) return std::nullopt;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t end = at + 1;
    int32_t nanoseconds = 0;
    // Stops after nine digits, which always fit an int32; a tenth is refused below.
    while (end < text.size() && IsDigit(text[end]) && end - at <= 9)
      nanoseconds = nanoseconds * 10 + (text[end++] - '0');
    const size_t digits = end - at - 1;
    if (digits == 0 || (end < text.size() && IsDigit(text[end]))) return std::nullopt;
    // Scales to nanoseconds: ".12" reads as 12 and is multiplied by ten seven times, to 120000000.
    for (size_t i = digits; i < 9; ++i) nanoseconds *= 10;
    t.nanosecond = nanoseconds;
    at = end;
  }
  const std::string_view rest = text.substr(at);
  if (rest.empty() || rest == "Z") return t;
  // The length check comes first, since the indexes after it and both digit pairs rely on six
  // characters.
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
  const int offset_hours = TwoDigits(rest, 1), offset_minutes = TwoDigits(rest, 4);
  if (offset_hours < 0 || offset_hours > 23 || offset_minutes < 0 || offset_minutes > 59) return std::nullopt;
  t.offset_seconds = (rest[0] == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
  return t;
}

}  // namespace dral::base
