// Arbitrary texts through the reader of a Retry-After value, as a peer may
// send it, measured from two points in time (the second in another century,
// for the two-digit years of the obsolete date form). A value it takes must
// ask for a positive pause of at most 2^31 seconds, and a number of seconds
// must read as itself.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugin-runtime/http/retry_after.h"

namespace {

using namespace std::chrono;

constexpr seconds kLongest{int64_t{1} << 31};

void Check(std::string_view text, system_clock::time_point now) {
  const auto delay = dral::http::ParseRetryAfter(text, now);
  if (!delay) return;
  if (*delay <= system_clock::duration::zero() || *delay > kLongest) std::abort();
  // A text of digits alone (white space at the ends aside) is that many
  // seconds, or the longest pause.
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed.front() < '0' || trimmed.front() > '9') return;
  int64_t value = 0;
  for (const char c : trimmed) {
    if (c < '0' || c > '9') std::abort();  // taken, yet not digits alone
    value = value * 10 + (c - '0');
    if (value > kLongest.count()) value = kLongest.count();
  }
  if (*delay != seconds(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text, sys_days(2026y / December / 17) + 13h + 5min + 250ms);
  Check(text, sys_days(2199y / January / 1));
  return 0;
}
