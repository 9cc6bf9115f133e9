#include "cmd/plugin/telemetry/database/time_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace database {
namespace {

Time At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ns = 0, int offset = 0) {
  return Time{y, mo, d, h, mi, s, ns, offset};
}

struct Case {
  const char* text;
  std::optional<Time> want;
};

class ParseTimeTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTimeTextTest, Parses) {
  const Case& c = GetParam();
  EXPECT_EQ(ParseTimeText(c.text), c.want) << '"' << c.text << '"';
}

constexpr int kHour = 3600;

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTimeTextTest,
    ::testing::Values(
        // 1 and 2: with an offset.
        Case{"2024-05-01 10:20:30+02:00", At(2024, 5, 1, 10, 20, 30, 0, 2 * kHour)},
        Case{"2024-05-01T10:20:30+02:00", At(2024, 5, 1, 10, 20, 30, 0, 2 * kHour)},
        Case{"2024-05-01T10:20:30.123456789-05:30", At(2024, 5, 1, 10, 20, 30, 123456789, -(5 * kHour + 1800))},
        Case{"2024-05-01T10:20:30+00:00", At(2024, 5, 1, 10, 20, 30)},
        // A "Z" after an offset is dropped before matching.
        Case{"2024-05-01T10:20:30+02:00Z", At(2024, 5, 1, 10, 20, 30, 0, 2 * kHour)},
        // 3 and 4: UTC.
        Case{"2024-05-01 10:20:30", At(2024, 5, 1, 10, 20, 30)},
        Case{"2024-05-01T10:20:30.5", At(2024, 5, 1, 10, 20, 30, 500000000)},
        Case{"2024-05-01T10:20:30.000001Z", At(2024, 5, 1, 10, 20, 30, 1000)},
        Case{"2024-05-01 9:05:07", At(2024, 5, 1, 9, 5, 7)},
        // 5 and 6: minutes only.
        Case{"2024-05-01 10:20", At(2024, 5, 1, 10, 20)}, Case{"2024-05-01T10:20Z", At(2024, 5, 1, 10, 20)},
        // 7: the date alone.
        Case{"2024-05-01", At(2024, 5, 1)}, Case{"2024-05-01Z", At(2024, 5, 1)}, Case{"2024-02-29", At(2024, 2, 29)},
        Case{"2000-02-29", At(2000, 2, 29)}, Case{"0000-01-01", At(0, 1, 1)},
        // The long form with a zone name, after cutting "m=" and trimming.
        Case{"2024-05-01 10:20:30.25 +0200 CEST", At(2024, 5, 1, 10, 20, 30, 250000000, 2 * kHour)},
        Case{"2024-05-01 10:20:30 +0000 UTC m=+0.000123", At(2024, 5, 1, 10, 20, 30)},
        Case{"  2024-05-01 10:20:30 -0700 MST\n", At(2024, 5, 1, 10, 20, 30, 0, -7 * kHour)},
        Case{"2024-05-01 10:20:30 +0300 +03", At(2024, 5, 1, 10, 20, 30, 0, 3 * kHour)},
        // Not a time: the text stays.
        Case{"yesterday", std::nullopt}, Case{"", std::nullopt}, Case{"m=2024-05-01", std::nullopt},
        Case{" 2024-05-01", std::nullopt},  // only the long form is trimmed
        Case{"2024-05-01 ", std::nullopt}, Case{"2024-05-01ZZ", std::nullopt}, Case{"2024-5-01", std::nullopt},
        Case{"24-05-01", std::nullopt}, Case{"2024-13-01", std::nullopt}, Case{"2024-00-10", std::nullopt},
        Case{"2024-02-30", std::nullopt}, Case{"2023-02-29", std::nullopt}, Case{"1900-02-29", std::nullopt},
        Case{"2024-04-31", std::nullopt}, Case{"2024-05-01 24:00:00", std::nullopt},
        Case{"2024-05-01 10:60:00", std::nullopt}, Case{"2024-05-01 10:20:60", std::nullopt},
        Case{"2024-05-01 10:2:30", std::nullopt}, Case{"2024-05-01 100:20:30", std::nullopt},
        Case{"2024-05-01T10:20:30.", std::nullopt}, Case{"2024-05-01T10:20:30.1234567891", std::nullopt},
        Case{"2024-05-01T10:20+02:00", std::nullopt}, Case{"2024-05-01T10:20:30+0200", std::nullopt},
        Case{"2024-05-01T10:20:30+24:00", std::nullopt}, Case{"2024-05-01T10:20:30 +02:00", std::nullopt},
        Case{"2024-05-01 10:20:30 +0200", std::nullopt}, Case{"2024-05-01 10:20:30 +0200 Central", std::nullopt},
        Case{"2024-05-01x10:20:30", std::nullopt}));

// The canonical forms take a fast path; it must read every text as the full
// reading does. Each text of the table above, and every variant of canonical
// texts made by putting one character of the forms' alphabet at one
// position, by cutting them, or by adding a character at the end.
TEST(ParseTimeTextFastPath, AgreesWithTheFullReading) {
  std::vector<std::string> texts = {
      "2024-05-01 10:20:30",        "2024-05-01T10:20:30.123",     "2024-05-01T10:20:30.123456789Z",
      "2024-05-01 10:20:30+02:00",  "2024-05-01T23:59:59.5-23:59", "2024-02-29T00:00:00Z",
      "0000-02-29 12:00:00.000001", "2024-05-01T10:20:30+02:00Z",  "2024-05-01 10:20:30.25 +0200 CEST",
  };
  const std::string alphabet = "0123456789-: T.Z+m=9x";
  const size_t seeds = texts.size();
  for (size_t s = 0; s < seeds; ++s) {
    const std::string seed = texts[s];
    for (size_t at = 0; at < seed.size(); ++at) {
      for (const char c : alphabet) {
        std::string changed = seed;
        changed[at] = c;
        texts.push_back(changed);
      }
      texts.push_back(seed.substr(0, at));
    }
    for (const char c : alphabet) texts.push_back(seed + c);
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(ParseTimeText(text), internal::ParseTimeTextInFull(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace database
