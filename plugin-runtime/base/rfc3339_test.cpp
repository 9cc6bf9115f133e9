/*
 * Checks the writer and the reader against separate tables, then sends one time through both. The
 * tables differ in strictness: the writer formats whatever fields it is given, while the reader
 * refuses values outside their ranges, so a second of 60 can be written but not read back.
 */
#include "plugin-runtime/base/rfc3339.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dral::base {
namespace {

TEST(Rfc3339, WritesEveryField) {
  struct Case {
    const char* name;
    CivilTime time;
    std::string want;
  };
  // The values follow the order of CivilTime's fields, ending with nanosecond and offset in
  // seconds. Several rows hold values the reader would refuse, such as an offset of 100 hours, to
  // fix how the writer prints them.
  const Case cases[] = {
      {"utc", {2024, 5, 1, 10, 20, 30, 0, 0}, "2024-05-01T10:20:30Z"},
      {"offset", {2024, 5, 1, 10, 20, 30, 0, 7200}, "2024-05-01T10:20:30+02:00"},
      {"negative offset", {2024, 5, 1, 10, 20, 30, 0, -(9 * 3600 + 1800)}, "2024-05-01T10:20:30-09:30"},
      {"offset with seconds", {2024, 5, 1, 0, 0, 0, 0, 5 * 3600 + 30 * 60 + 59}, "2024-05-01T00:00:00+05:30"},
      {"offset under a minute", {2024, 5, 1, 0, 0, 0, 0, -30}, "2024-05-01T00:00:00-00:00"},
      {"offset of a day or more", {2024, 5, 1, 0, 0, 0, 0, 100 * 3600}, "2024-05-01T00:00:00+100:00"},
      {"fraction", {2024, 5, 1, 10, 20, 30, 120000000, 0}, "2024-05-01T10:20:30.12Z"},
      {"nanoseconds", {2024, 5, 1, 10, 20, 30, 1, 0}, "2024-05-01T10:20:30.000000001Z"},
      {"all nine digits", {2024, 5, 1, 10, 20, 30, 999999999, 0}, "2024-05-01T10:20:30.999999999Z"},
      {"year 0", {0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01T00:00:00Z"},
      {"year 9999", {9999, 12, 31, 23, 59, 59, 0, 0}, "9999-12-31T23:59:59Z"},
      {"a leap second", {2016, 12, 31, 23, 59, 60, 0, 0}, "2016-12-31T23:59:60Z"},
      // Outside four digits the year is written as "%04d" writes it.
      {"year 12345", {12345, 1, 1, 0, 0, 0, 0, 0}, "12345-01-01T00:00:00Z"},
      {"year -5", {-5, 1, 1, 0, 0, 0, 0, 0}, "-005-01-01T00:00:00Z"},
      {"year -12345", {-12345, 1, 1, 0, 0, 0, 0, 0}, "-12345-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    // Text already in the string must survive, which shows that the writer appends and does not
    // overwrite.
    std::string out = "before ";
    AppendRfc3339(out, c.time);
    EXPECT_EQ(out, "before " + c.want) << c.name;
  }
}

// Exactly the forms the writer gives, a blank for the "T", and nothing else.
TEST(Rfc3339, ReadsTheCanonicalFormsOnly) {
  struct Case {
    const char* text;
    // nullopt marks a text that must be refused.
    std::optional<CivilTime> want;
  };
  // Accepted texts come first, then refused ones, most of them with a single thing wrong. The
  // literal that starts with hex escapes is split in two, because the digits after the escape
  // would otherwise be read as part of it. Its first character takes two bytes, which moves the
  // first "-" from index 4 to 5, so the separator check already refuses it.
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", CivilTime{2024, 5, 1, 10, 20, 30, 0, 0}},
      {"2024-05-01 10:20:30", CivilTime{2024, 5, 1, 10, 20, 30, 0, 0}},
      {"2024-05-01T10:20:30.12+02:00", CivilTime{2024, 5, 1, 10, 20, 30, 120000000, 7200}},
      {"2024-05-01T10:20:30.000000001-09:30", CivilTime{2024, 5, 1, 10, 20, 30, 1, -(9 * 3600 + 1800)}},
      {"2024-02-29T00:00:00Z", CivilTime{2024, 2, 29, 0, 0, 0, 0, 0}},
      {"0000-01-01T00:00:00Z", CivilTime{0, 1, 1, 0, 0, 0, 0, 0}},
      {"9999-12-31T23:59:59.999999999+23:59", CivilTime{9999, 12, 31, 23, 59, 59, 999999999, 23 * 3600 + 59 * 60}},
      {"2023-02-29T00:00:00Z", std::nullopt},  // no such day
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T10:60:00Z", std::nullopt},
      {"2024-05-01T10:20:60Z", std::nullopt},
      {"2024-05-01T10:20:30.Z", std::nullopt},            // a point needs digits
      {"2024-05-01T10:20:30.1234567891Z", std::nullopt},  // ten of them are too many
      {"2024-05-01T10:20:30+24:00", std::nullopt},
      {"2024-05-01T10:20:30+0200", std::nullopt},
      {"2024-05-01t10:20:30z", std::nullopt},
      {"2024-05-01T10:20:30ZZ", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-5-01T10:20:30Z", std::nullopt},
      {"\xd9\xa2"
       "024-05-01T10:20:30Z",
       std::nullopt},  // a digit of another script
      {"", std::nullopt},
  };
  // Compares whole optionals, so a wrong field, a wrongly accepted text and a wrongly refused one
  // each fail, with the text shown.
  for (const Case& c : cases) EXPECT_EQ(ParseRfc3339(c.text), c.want) << c.text;
  // What the writer writes reads back as it was.
  const CivilTime t{1987, 11, 30, 8, 5, 9, 500, -3600};
  // The chosen time exercises padding and trimming together: the text is
  // "1987-11-30T08:05:09.0000005-01:00", and the reader has to scale its seven fraction digits
  // back up to 500 nanoseconds.
  std::string text;
  AppendRfc3339(text, t);
  EXPECT_EQ(ParseRfc3339(text), t) << text;
}

}  // namespace
}  // namespace dral::base
