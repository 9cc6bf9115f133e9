// text_cursor: a short text read left to right, field by field: the time
// forms of usage tables, HTTP dates and YAML timestamps. Every step either
// takes what it expects and answers true, or answers false and takes
// nothing; digits are ASCII digits in every locale.
//
//   base::TextCursor in("06 Nov 1994");
//   int32_t day = 0;
//   if (in.Digits(2, day) && in.Char(' ') && in.Literal("Nov")) ...   // day 6
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin-runtime/base/hex.h"

namespace dral::base {

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  bool Char(char c) {
    if (!Peek(c)) return false;
    ++at_;
    return true;
  }

  bool Literal(std::string_view expected) {
    if (!text_.substr(at_).starts_with(expected)) return false;
    at_ += expected.size();
    return true;
  }

  // At least `fewest` and at most `most` digits (at most nine), as many as
  // stand here up to `most`: their value in `value`.
  bool Digits(int fewest, int most, int32_t& value) {
    int32_t n = 0;
    int count = 0;
    while (count < most && at_ + count < text_.size() && IsDigit(text_[at_ + count])) {
      n = n * 10 + (text_[at_ + count] - '0');
      ++count;
    }
    if (count < fewest) return false;
    at_ += static_cast<size_t>(count);
    value = n;
    return true;
  }

  // Exactly `count` digits.
  bool Digits(int count, int32_t& value) { return Digits(count, count, value); }

  // The characters from here on that `keep` holds for, however many (none
  // is an empty run, and a step that succeeds).
  template <class Predicate>
  std::string_view TakeWhile(Predicate keep) {
    size_t end = at_;
    while (end < text_.size() && keep(text_[end])) ++end;
    const std::string_view run = text_.substr(at_, end - at_);
    at_ = end;
    return run;
  }

  // One of the names, in its exact letter case; its index in `index`. The
  // first that matches wins: no name may begin with an earlier one.
  template <size_t N>
  bool OneOf(const std::array<std::string_view, N>& names, int32_t& index) {
    for (size_t i = 0; i < N; ++i) {
      if (Literal(names[i])) {
        index = static_cast<int32_t>(i);
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The digits after a decimal point as nanoseconds, the first nine of them
// ("5" is 500000000; a tenth digit and later ones are dropped).
inline int32_t FractionNanoseconds(std::string_view digits) {
  int32_t n = 0;
  for (size_t i = 0; i < 9; ++i) n = n * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return n;
}

}  // namespace dral::base
