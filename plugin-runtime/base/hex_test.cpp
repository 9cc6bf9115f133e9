/*
 * Checks AppendHex against a table of values and widths, and the two digit predicates against each
 * of the 256 byte values.
 */
#include "plugin-runtime/base/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace dral::base {
namespace {

TEST(Hex, AppendsPaddedLowerCaseDigits) {
  struct Case {
    uint32_t value;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {0, 2, "00"},
      {0x7, 2, "07"},
      {0x1b, 2, "1b"},
      {0x7f, 2, "7f"},
      {0x85, 4, "0085"},
      {0xffff, 4, "ffff"},
      {0x10ffff, 8, "0010ffff"},
      {0xabc, 2, "abc"},  // wider than asked: every digit is written
      {0xffffffff, 1, "ffffffff"},
      {5, 0, "5"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty text shows that AppendHex adds to it: 0x1b at width 2 must give
    // "x1b".
    std::string out = "x";
    AppendHex(out, c.value, c.width);
    EXPECT_EQ(out, "x" + c.want) << c.value << " width " << c.width;
  }
}

TEST(Hex, ClassifiesAsciiDigitsOnly) {
  for (int c = 0; c < 256; ++c) {
    // Where char is signed, values from 128 up turn negative here and must still count as no
    // digit.
    const char ch = static_cast<char>(c);
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    EXPECT_EQ(IsDigit(ch), digit) << c;
    EXPECT_EQ(IsHexDigit(ch), hex) << c;
  }
}

}  // namespace
}  // namespace dral::base
