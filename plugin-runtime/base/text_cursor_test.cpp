#include "plugin-runtime/base/text_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace dral::base {
namespace {

// Each step takes what it expects or nothing.
TEST(TextCursor, DigitsTakeTheirRangeOrNothing) {
  struct Case {
    const char* text;
    int fewest, most;
    bool ok;
    int32_t value;
    const char* rest;  // what a Literal of the rest then takes
  };
  const Case cases[] = {
      {"2024-05", 4, 4, true, 2024, "-05"},
      {"20245", 4, 4, true, 2024, "5"},  // at most `most`
      {"202", 4, 4, false, 0, "202"},    // too few: nothing taken
      {"7:", 1, 2, true, 7, ":"},
      {"07:", 1, 2, true, 7, ":"},
      {"123", 1, 2, true, 12, "3"},
      {":", 1, 2, false, 0, ":"},
      {"", 1, 2, false, 0, ""},
      {"999999999x", 1, 9, true, 999999999, "x"},
      {"\xd9\xa1", 1, 1, false, 0, "\xd9\xa1"},  // a digit in another script is none
  };
  for (const Case& c : cases) {
    TextCursor in(c.text);
    int32_t value = 0;
    EXPECT_EQ(in.Digits(c.fewest, c.most, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_TRUE(in.Literal(c.rest)) << c.text;
    EXPECT_TRUE(in.AtEnd()) << c.text;
  }
}

TEST(TextCursor, CharactersLiteralsRunsAndNames) {
  constexpr std::array<std::string_view, 3> kMonths = {"Jan", "Feb", "Mar"};
  TextCursor in("Feb, 06 -0330x");
  int32_t month = -1, day = 0;
  EXPECT_FALSE(in.OneOf(std::array<std::string_view, 1>{"feb"}, month));  // letter case counts
  EXPECT_TRUE(in.OneOf(kMonths, month));
  EXPECT_EQ(month, 1);
  EXPECT_FALSE(in.Literal(",  "));
  EXPECT_TRUE(in.Literal(", "));
  EXPECT_FALSE(in.Peek('6'));
  EXPECT_TRUE(in.Digits(2, day));
  EXPECT_EQ(day, 6);
  EXPECT_EQ(in.TakeWhile([](char c) { return c == ' '; }), " ");
  EXPECT_EQ(in.TakeWhile(IsDigit), "");  // an empty run takes nothing
  EXPECT_FALSE(in.Char('+'));
  EXPECT_TRUE(in.Char('-'));
  EXPECT_EQ(in.TakeWhile(IsDigit), "0330");
  EXPECT_FALSE(in.AtEnd());
  EXPECT_TRUE(in.Char('x'));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Char('x'));
  EXPECT_FALSE(in.Peek('x'));
}

TEST(TextCursor, FractionDigitsAsNanoseconds) {
  struct Case {
    const char* digits;
    int32_t want;
  };
  const Case cases[] = {
      {"5", 500000000},
      {"12", 120000000},
      {"000000001", 1},
      {"999999999", 999999999},
      {"1234567891", 123456789},  // past nine digits: dropped
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FractionNanoseconds(c.digits), c.want) << c.digits;
}

}  // namespace
}  // namespace dral::base
