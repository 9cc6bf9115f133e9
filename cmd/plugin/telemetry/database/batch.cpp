#include "cmd/plugin/telemetry/database/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <variant>

#include "plugin-runtime/json/json.h"

namespace database {

namespace {

// Two decimal digits of 0..99.
char* PutTwoDigits(char* at, int value) {
  *at++ = static_cast<char>('0' + value / 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

// dral::base::AppendRfc3339 with the quotes, for the fields a time read from a
// table has (each of them within two digits, the year within four, an
// offset of whole minutes under a day): written in one go, as the general
// function writes them. False, appending nothing, for any other time.
bool AppendUsualTime(std::string& out, const Time& t) {
  const auto two = [](int32_t v) { return v >= 0 && v <= 99; };
  if (!two(t.month) || !two(t.day) || !two(t.hour) || !two(t.minute) || !two(t.second) || t.nanosecond < 0 ||
      t.nanosecond > 999'999'999) {
    return false;
  }
  char text[48];  // "\"YYYY-MM-DDTHH:MM:SS.nnnnnnnnn+hh:mm\""
  char* at = text;
  *at++ = '"';
  at = PutTwoDigits(at, t.year / 100);
  at = PutTwoDigits(at, t.year % 100);
  *at++ = '-';
  at = PutTwoDigits(at, t.month);
  *at++ = '-';
  at = PutTwoDigits(at, t.day);
  *at++ = 'T';
  at = PutTwoDigits(at, t.hour);
  *at++ = ':';
  at = PutTwoDigits(at, t.minute);
  *at++ = ':';
  at = PutTwoDigits(at, t.second);
  if (t.nanosecond > 0) {
    *at++ = '.';
    int32_t rest = t.nanosecond;
    for (int i = 8; i >= 0; --i, rest /= 10) at[i] = static_cast<char>('0' + rest % 10);
    at += 9;
    while (at[-1] == '0') --at;  // trailing zeros go; the fraction is not zero
  }
  if (t.offset_seconds == 0) {
    *at++ = 'Z';
  } else {
    *at++ = t.offset_seconds < 0 ? '-' : '+';
    const int32_t minutes = (t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds) / 60;
    at = PutTwoDigits(at, minutes / 60);
    *at++ = ':';
    at = PutTwoDigits(at, minutes % 60);
  }
  *at++ = '"';
  out.append(text, static_cast<size_t>(at - text));
  return true;
}

}  // namespace

dral::errors::Status AppendTime(std::string& out, const Time& t) {
  if (t.year < 0 || t.year > 9999) return dral::errors::New("time: year outside of range [0,9999]");
  // RFC 3339 has no room for seconds in the offset; they are dropped (an
  // offset under a minute is "Z").
  const int offset_minutes = t.offset_seconds / 60;
  if (offset_minutes <= -24 * 60 || offset_minutes >= 24 * 60) {
    return dral::errors::New("time: offset outside of range [-23:59,+23:59]");
  }
  Time shown = t;
  shown.offset_seconds = offset_minutes * 60;
  if (AppendUsualTime(out, shown)) return {};
  out += '"';
  dral::base::AppendRfc3339(out, shown);
  out += '"';
  return {};
}

dral::errors::Status AppendValue(std::string& out, const Value& value) {
  struct Visitor {
    std::string& out;
    dral::errors::Status operator()(Null) const { return out += "null", dral::errors::Status{}; }
    dral::errors::Status operator()(int64_t i) const { return dral::json::AppendInt(out, i), dral::errors::Status{}; }
    dral::errors::Status operator()(double d) const { return dral::json::AppendFloat(out, d); }
    dral::errors::Status operator()(Text t) const {
      return dral::json::AppendString(out, t.bytes), dral::errors::Status{};
    }
    dral::errors::Status operator()(Blob b) const {
      out += '"';
      dral::json::AppendBase64(out, b.bytes);
      out += '"';
      return {};
    }
    dral::errors::Status operator()(const Time& t) const { return AppendTime(out, t); }
  };
  return std::visit(Visitor{out}, value);
}

BatchBuilder::BatchBuilder(const std::vector<std::string>& keys,
                           const std::vector<std::pair<std::string, std::string>>& fixed_texts)
    : width_(keys.size()) {
  // Keys in byte order (std::string compares as unsigned char), each taking
  // its last value: a row's value by its index, or a fixed text.
  std::map<std::string, std::variant<size_t, std::string_view>> last;
  for (size_t i = 0; i < keys.size(); ++i) last[keys[i]] = i;
  for (const auto& [key, text] : fixed_texts) last[key] = std::string_view(text);
  // The text written between two values: a fixed member's whole text goes
  // into the prefix of the member after it, or into the suffix.
  std::string between = "{";
  for (const auto& [key, value] : last) {
    if (between.size() > 1 || !members_.empty()) between += ',';
    dral::json::AppendString(between, key);
    between += ':';
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      dral::json::AppendString(between, *text);
      continue;
    }
    members_.push_back(Member{std::get<size_t>(value), std::move(between)});
    between.clear();
  }
  suffix_ = std::move(between) + '}';
  // Four kilobytes are always there: the empty document cannot fail.
  (void)Append("[]");
}

BatchBuilder::~BatchBuilder() = default;
BatchBuilder::BatchBuilder(BatchBuilder&&) noexcept = default;
BatchBuilder& BatchBuilder::operator=(BatchBuilder&&) noexcept = default;

bool BatchBuilder::Reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  char* grown = static_cast<char*>(std::realloc(data_.get(), bytes));
  if (!grown) return false;
  (void)data_.release();
  data_.reset(grown);
  capacity_ = bytes;
  return true;
}

bool BatchBuilder::Append(std::string_view bytes) {
  if (size_ + bytes.size() > capacity_) {
    const size_t wanted = std::max({size_ + bytes.size(), capacity_ * 2, size_t{4096}});
    char* grown = static_cast<char*>(std::realloc(data_.get(), wanted));
    if (!grown) return false;  // the old block is still there, unchanged
    (void)data_.release();
    data_.reset(grown);
    capacity_ = wanted;
  }
  std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

dral::errors::Status BatchBuilder::AddRow(std::span<const Value> values, size_t max_row_bytes) {
  if (values.size() != width_) {
    return dral::errors::New("row has " + std::to_string(values.size()) + " values, expected " +
                             std::to_string(width_));
  }
  // The scratch keeps its capacity from row to row, but not that of an
  // exceptional row.
  if (row_.capacity() > (1u << 20)) std::string().swap(row_);
  row_.clear();
  const size_t comma = rows_ > 0 ? 1 : 0;
  if (comma) row_ += ',';
  for (const Member& member : members_) {
    row_ += member.prefix;
    if (auto ok = AppendValue(row_, values[member.source]); !ok) return ok;
    if (row_.size() - comma > max_row_bytes) return dral::errors::New(kRowTooLong, dral::errors::Kind::kTooLarge);
  }
  row_ += suffix_;
  if (row_.size() - comma > max_row_bytes) return dral::errors::New(kRowTooLong, dral::errors::Kind::kTooLarge);
  row_ += ']';
  // Replace the closing bracket: the document stays a whole array.
  --size_;
  if (!Append(row_)) {
    ++size_;
    return dral::errors::New("out of memory for " + std::to_string(rows_ + 1) + " rows");
  }
  ++rows_;
  row_ends_.push_back(size_ - 1);
  return {};
}

std::string_view BatchBuilder::document() const { return std::string_view(data_.get(), size_); }

size_t BatchBuilder::RowsWithin(size_t bytes) const {
  // Row i's array ends at row_ends_[i] with one more byte for the bracket.
  const auto fits = std::upper_bound(row_ends_.begin(), row_ends_.end(), bytes == 0 ? 0 : bytes - 1);
  return static_cast<size_t>(fits - row_ends_.begin());
}

void BatchBuilder::Truncate(size_t keep) {
  if (keep >= rows_) return;
  // The closing bracket goes where the last kept row ends; there is room, as
  // the document only shrinks.
  size_ = keep == 0 ? 1 : row_ends_[keep - 1];
  data_.get()[size_++] = ']';
  rows_ = keep;
  row_ends_.resize(keep);
}

std::string BatchBuilder::Slice(size_t first, size_t last) const {
  last = std::min(last, rows_);
  if (first >= last) return "[]";
  // Row i starts after the "[" (i = 0) or after the comma behind row i-1.
  const size_t begin = first == 0 ? 1 : row_ends_[first - 1] + 1;
  std::string slice;
  slice.reserve(row_ends_[last - 1] - begin + 2);
  slice += '[';
  slice.append(data_.get() + begin, row_ends_[last - 1] - begin);
  slice += ']';
  return slice;
}

std::string BatchBuilder::Describe(std::span<const Value> values) const {
  std::string text;
  for (const Member& member : members_) {
    text += member.prefix;
    const Value& value = member.source < values.size() ? values[member.source] : Value(Null{});
    if (AppendValue(text, value)) continue;
    if (const double* d = std::get_if<double>(&value)) {
      text += std::isnan(*d) ? "NaN" : *d > 0 ? "+Inf" : "-Inf";
    } else if (const Time* t = std::get_if<Time>(&value)) {
      char shown[96];
      std::snprintf(shown, sizeof shown, "%d-%02d-%02dT%02d:%02d:%02d.%09d%+ds", t->year, t->month, t->day, t->hour,
                    t->minute, t->second, t->nanosecond, t->offset_seconds);
      text += shown;
    }
  }
  text += suffix_;
  return text;
}

}  // namespace database
