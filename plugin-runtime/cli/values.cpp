/*
 * Converts flag text to typed values and back. The integer values share ParseInt, differing only
 * in the limits they pass, while durations go through ParseDuration and FormatDuration. A Set that
 * can fail parses the whole text before it writes, so a refused text leaves the target variable
 * unchanged.
 */
#include "plugin-runtime/cli/internal/values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "plugin-runtime/base/bool_words.h"

namespace dral::cli::internal {

errors::Result<int64_t> ParseInt(std::string_view text, int64_t min, int64_t max) {
  // from_chars takes no leading '+'; accept one as other tools do.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Refuses "", "+", "++5" and "+-5", while "-5" goes on to from_chars. The empty test must come
  // first, as it guards the front() calls after it.
  if (digits.empty() || digits.front() == '+' || (text.front() == '+' && digits.front() == '-')) {
    return errors::New("invalid syntax");
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  // On overflow from_chars still moves past all the digits, so the end check can tell
  // "99999999999999999999x" (syntax) from the same digits alone (range).
  if (ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    // A number too long for int64 followed by junk is still a syntax error.
    return errors::New("invalid syntax");
  }
  // An overflow leaves value at 0, which may lie within the limits, so the error code needs its
  // own test.
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    return errors::New("value out of range");
  }
  return value;
}

namespace {

struct Unit {
  std::string_view name;
  int64_t nanoseconds;
};
// Longest names first so "ms" is not read as "m" followed by "s".
constexpr Unit kUnits[] = {
    {"ns", 1},       {"us", 1000},      {"\xC2\xB5s", 1000}, {"\xCE\xBCs", 1000},
    {"ms", 1000000}, {"s", 1000000000}, {"m", 60000000000},  {"h", 3600000000000},
};

}  // namespace

// Sums number and unit pairs: "1h30m" is 1 * 3600000000000 + 30 * 60000000000 = 5400000000000.
// Units may come in any order and repeat, but spaces are refused.
errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit, with or without a sign.
  if (rest == "0") return std::chrono::nanoseconds(0);
  if (rest.empty()) return errors::New("invalid duration");
  // Accumulate in long double: precise enough for sums of at most a few
  // terms, and the range check below keeps the result within int64.
  long double total = 0;
  while (!rest.empty()) {
    std::size_t i = 0;
    long double number = 0;
    // Set by digits on either side of the point, so "1.s" and ".5s" are accepted and ".s" is not.
    bool digits = false;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      number = number * 10 + (rest[i] - '0');
      ++i;
      digits = true;
    }
    if (i < rest.size() && rest[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
        number += (rest[i] - '0') * scale;
        scale /= 10;
        ++i;
        digits = true;
      }
    }
    if (!digits) return errors::New("invalid duration");
    rest.remove_prefix(i);
    const Unit* unit = nullptr;
    // The first match wins, so the result depends on the order of the table.
    for (const Unit& u : kUnits) {
      if (rest.starts_with(u.name)) {
        unit = &u;
        break;
      }
    }
    if (unit == nullptr) return errors::New("missing or unknown unit in duration");
    rest.remove_prefix(unit->name.size());
    total += number * static_cast<long double>(unit->nanoseconds);
    // Checked after each term, so the sum is refused before it reaches the integer conversion.
    if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) {
      return errors::New("value out of range");
    }
  }
  // Truncates: "1.5ns" becomes 1 nanosecond.
  auto count = static_cast<int64_t>(total);
  return std::chrono::nanoseconds(negative ? -count : count);
}

namespace {

// "1.5" from 1500 with 3 decimals: the digits of `fraction`, trailing zeros dropped.
void AppendFraction(std::string& out, uint64_t fraction, int decimals) {
  // Writes no point either, so 2000000 formats as "2ms".
  if (fraction == 0) return;
  std::string digits(static_cast<std::size_t>(decimals), '0');
  for (int i = decimals - 1; i >= 0; --i) {
    // Filled from the right, which keeps leading zeros: 50 with 3 decimals becomes "050" and is
    // written as ".05".
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out += '.';
  out += digits;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t count = d.count();
  if (count == 0) return "0s";
  std::string out;
  // Work on the magnitude as unsigned so the most negative value fits.
  uint64_t n = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (count < 0) out += '-';
  if (n < 1000) {
    out += std::to_string(n) + "ns";
  } else if (n < 1000000) {
    out += std::to_string(n / 1000);
    AppendFraction(out, n % 1000, 3);
    out += "\xC2\xB5s";
  } else if (n < 1000000000) {
    out += std::to_string(n / 1000000);
    AppendFraction(out, n % 1000000, 6);
    out += "ms";
  } else {
    // For 3723500000000 this gives 3723 seconds, split into 1h, 2m and 3s with 500000000 left
    // over: "1h2m3.5s".
    uint64_t seconds = n / 1000000000;
    uint64_t hours = seconds / 3600;
    uint64_t minutes = seconds / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    // Zero minutes are still written after hours, so one hour reads "1h0m0s".
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    out += std::to_string(seconds % 60);
    AppendFraction(out, n % 1000000000, 9);
    out += "s";
  }
  return out;
}

errors::Status BoolValue::Set(std::string_view text) {
  const auto parsed = base::ParseBoolWord(text, base::BoolWords::kFlag);
  if (!parsed) return errors::New("invalid syntax");
  Get() = *parsed;
  return {};
}

errors::Status StringValue::Set(std::string_view text) {
  Get().assign(text);
  return {};
}

errors::Status Int64Value::Set(std::string_view text) {
  auto parsed = ParseInt(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  if (!parsed) return parsed.error();
  Get() = *parsed;
  return {};
}

errors::Status Int32Value::Set(std::string_view text) {
  auto parsed = ParseInt(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!parsed) return parsed.error();
  // The cast loses nothing, because ParseInt has already held the value to the int32 limits.
  Get() = static_cast<int32_t>(*parsed);
  return {};
}

errors::Status DurationValue::Set(std::string_view text) {
  auto parsed = ParseDuration(text);
  if (!parsed) return parsed.error();
  Get() = *parsed;
  return {};
}

// Entries are joined without quoting, so one that contains a comma looks like two. An empty list
// gives "[]".
std::string StringSliceValue::String() const {
  std::string out = "[";
  bool first = true;
  for (const std::string& item : Get()) {
    if (!first) out += ',';
    out += item;
    first = false;
  }
  out += ']';
  return out;
}

errors::Status StringSliceValue::Set(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    // Empty pieces are kept: "a,,b" gives three entries and an empty text gives one empty entry.
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // With default [x], setting "a,b" gives [a, b], and a later "c" gives [a, b, c]. A flag is
  // needed because the list's contents cannot show whether they are still the default.
  if (!set_once_) {
    Get() = std::move(parts);
    set_once_ = true;
  } else {
    for (auto& part : parts) Get().push_back(std::move(part));
  }
  return {};
}

}  // namespace dral::cli::internal
