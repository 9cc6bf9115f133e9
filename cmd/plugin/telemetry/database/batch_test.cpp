/*
 * Exercises the batch encoder at two levels: single values go through AppendValue and AppendTime,
 * and whole rows go through BatchBuilder, whose document is compared with literal text. Encoded
 * values and encoding failures share one table, because a helper turns both into a string. The
 * slicing, fitting and truncating tests build on one three-row batch of known byte sizes, so a
 * change to that batch's keys or values shifts the numbers they expect.
 */
#include "cmd/plugin/telemetry/database/batch.h"

#include <gtest/gtest.h>

#include <limits>

namespace database {
namespace {

using namespace std::string_view_literals;

// Folds the result into one string so that a failure can stand in the same table as a success. The
// two cannot be confused, since no JSON value starts with "error: ". On failure the buffer is
// dropped, so text left behind by a failed append would not show here.
std::string Encode(const Value& value) {
  std::string out;
  auto ok = AppendValue(out, value);
  return ok ? out : "error: " + ok.error().message();
}

// The label is only printed when a comparison fails; it is not part of the test's name.
struct ValueCase {
  const char* what;
  Value value;
  std::string want;
};

class AppendValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(AppendValueTest, Encodes) { EXPECT_EQ(Encode(GetParam().value), GetParam().want) << GetParam().what; }

constexpr double kInf = std::numeric_limits<double>::infinity();

// The float cases sit on both sides of each switch of notation: 1e20 and 1e-6 are still written
// plainly, 1e21 and 1e-7 already take an exponent. The text with a NUL inside needs its sv suffix,
// as a plain literal would be read only up to the NUL. In the invalid UTF-8 case, \xc3 opens a
// two-byte sequence that "(" does not continue, so \xc3 alone is replaced and "(" survives. The
// offset of -(9 * 3600 + 1800) is -34200 seconds, hence -09:30.
INSTANTIATE_TEST_SUITE_P(
    Values, AppendValueTest,
    ::testing::Values(
        ValueCase{"null", Null{}, "null"}, ValueCase{"zero", int64_t{0}, "0"},
        ValueCase{"negative", int64_t{-42}, "-42"},
        ValueCase{"int64 min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        ValueCase{"int64 max", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        // Floats: shortest text, plain between 1e-6 and 1e21.
        ValueCase{"2.5", 2.5, "2.5"}, ValueCase{"integral float", 2.0, "2"}, ValueCase{"negative zero", -0.0, "-0"},
        ValueCase{"0.1", 0.1, "0.1"}, ValueCase{"1e20", 1e20, "100000000000000000000"},
        ValueCase{"1e21", 1e21, "1e+21"}, ValueCase{"1e-6", 1e-6, "0.000001"}, ValueCase{"1e-7", 1e-7, "1e-7"},
        ValueCase{"1.5e-7", 1.5e-7, "1.5e-7"}, ValueCase{"-1.25e300", -1.25e300, "-1.25e+300"},
        ValueCase{"1/3", 1.0 / 3, "0.3333333333333333"},
        ValueCase{"+inf", kInf, "error: json: unsupported value: +Inf"},
        ValueCase{"-inf", -kInf, "error: json: unsupported value: -Inf"},
        // Text: the wire escapes, invalid UTF-8 replaced byte by byte.
        ValueCase{"plain", Text{"dral login"}, R"("dral login")"},
        ValueCase{"html and quotes", Text{"<a & \"b\">\n"}, R"("\u003ca \u0026 \"b\"\u003e\n")"},
        ValueCase{"controls", Text{"\b\f\r\t\x01\x1f\\"sv}, R"("\b\f\r\t\u0001\u001f\\")"},
        ValueCase{"nul byte", Text{"a\0b"sv}, R"("a\u0000b")"}, ValueCase{"del stays", Text{"\x7f"}, "\"\x7f\""},
        ValueCase{"line separators", Text{"\u2028\u2029"}, R"("\u2028\u2029")"},
        ValueCase{"non-ASCII stays", Text{"grüße ✓"}, "\"grüße ✓\""},
        ValueCase{"invalid UTF-8", Text{"a\xff\xc3(b"}, R"("a\ufffd\ufffd(b")"},
        // Byte strings: Base64, padded.
        ValueCase{"abc", Blob{"abc"}, R"("YWJj")"}, ValueCase{"two bytes", Blob{"\x01\x02"}, R"("AQI=")"},
        ValueCase{"one byte", Blob{"\xff"}, R"("/w==")"},
        // Times: RFC 3339, fraction trimmed, Z for UTC.
        ValueCase{"utc", Time{2024, 5, 1, 10, 20, 30, 0, 0}, R"("2024-05-01T10:20:30Z")"},
        ValueCase{"offset", Time{2024, 5, 1, 10, 20, 30, 0, 7200}, R"("2024-05-01T10:20:30+02:00")"},
        ValueCase{"negative offset", Time{2024, 5, 1, 10, 20, 30, 0, -(9 * 3600 + 1800)},
                  R"("2024-05-01T10:20:30-09:30")"},
        ValueCase{"fraction", Time{2024, 5, 1, 10, 20, 30, 120000000, 0}, R"("2024-05-01T10:20:30.12Z")"},
        ValueCase{"nanoseconds", Time{2024, 5, 1, 10, 20, 30, 1, 0}, R"("2024-05-01T10:20:30.000000001Z")"},
        ValueCase{"year 0", Time{0, 1, 1, 0, 0, 0, 0, 0}, R"("0000-01-01T00:00:00Z")"},
        ValueCase{"year 9999", Time{9999, 12, 31, 23, 59, 59, 0, 0}, R"("9999-12-31T23:59:59Z")"},
        ValueCase{"year 10000", Time{10000, 1, 1, 0, 0, 0, 0, 0}, "error: time: year outside of range [0,9999]"},
        ValueCase{"year -1", Time{-1, 1, 1, 0, 0, 0, 0, 0}, "error: time: year outside of range [0,9999]"}));

// Times with usual fields take a shorter way than the general RFC 3339
// writer; both must write the same text, at the edges of the usual fields
// and past them.
TEST(AppendTimeTest, WritesWhatTheGeneralWriterWrites) {
  const Time times[] = {
      {2024, 5, 1, 10, 20, 30, 0, 0},
      {0, 1, 1, 0, 0, 0, 1, 60},
      {9999, 12, 31, 23, 59, 59, 999'999'999, -(23 * 3600 + 59 * 60)},
      {2024, 5, 1, 10, 20, 30, 100, 7200},
      {2024, 5, 1, 10, 20, 30, 120'000'000, -59},
      {2024, 5, 1, 99, 99, 99, 0, 0},
      {2024, 100, 1, 0, 0, 0, 0, 0},
      {2024, 5, -1, 0, 0, 0, 0, 0},
      {2024, 5, 1, 0, 0, 0, 1'000'000'000, 0},
      {2024, 5, 1, 0, 0, 0, -5, 0},
      {2024, 5, 1, 0, 0, 0, 0, 3599},
  };
  for (const Time& t : times) {
    // Starting from a non-empty buffer shows that the time is added after what is there, not
    // written over it.
    std::string got = "x";
    ASSERT_TRUE(AppendTime(got, t).has_value());
    Time shown = t;
    // RFC 3339 offsets have no seconds, so the expected text is built from whole minutes. Integer
    // division truncates toward zero: 3599 becomes 3540 (59 minutes) and -59 becomes 0, not -60.
    shown.offset_seconds = t.offset_seconds / 60 * 60;
    std::string want = "x\"";
    dral::base::AppendRfc3339(want, shown);
    want += '"';
    EXPECT_EQ(got, want);
  }
}

// Deliberately out of order, with one key for each range of ASCII that matters: digits sort before
// "@", then upper case, "_" and lower case. A sort that ignored case would put "Command" after
// "_x".
const std::vector<std::string> kKeys = {"id", "Command", "_x", "1st", "@table"};

TEST(BatchBuilderTest, RowsAreObjectsWithMembersInKeyByteOrder) {
  BatchBuilder batch(kKeys);
  EXPECT_EQ(batch.document(), "[]");
  // Values follow the order of kKeys, not that of the document: 2.5 is fourth here because "1st"
  // is the fourth key, yet it is written first.
  const Value first[] = {int64_t{1}, Text{"login"}, Null{}, 2.5, Text{"dral_cli_operations"}};
  const Value second[] = {int64_t{2}, Text{"<x>"}, Blob{"abc"}, Null{}, Text{"dral_cli_operations"}};
  ASSERT_TRUE(batch.AddRow(first).has_value());
  ASSERT_TRUE(batch.AddRow(second).has_value());
  EXPECT_EQ(batch.rows(), 2u);
  EXPECT_EQ(batch.document(),
            R"([{"1st":2.5,"@table":"dral_cli_operations","Command":"login","_x":null,"id":1},)"
            R"({"1st":null,"@table":"dral_cli_operations","Command":"\u003cx\u003e","_x":"YWJj","id":2}])");
}

TEST(BatchBuilderTest, LastValueOfARepeatedKeyWins) {
  // Columns of the same name, and a column called "@table" that the table
  // name given last replaces.
  BatchBuilder batch({"a", "@table", "a", "@table"});
  // A row still carries one value per key given, replaced ones included: four values go in, and
  // those at indexes 2 and 3 come out.
  const Value row[] = {int64_t{1}, Text{"column"}, int64_t{2}, Text{"dral_cli_operations"}};
  ASSERT_TRUE(batch.AddRow(row).has_value());
  EXPECT_EQ(batch.document(), R"([{"@table":"dral_cli_operations","a":2}])");
}

// Fixed texts are members of every row, in their place in key order, and
// replace a value of the same key; a row may be nothing but them.
TEST(BatchBuilderTest, FixedTextsTakeTheirPlaceInKeyOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> fixed;
    std::vector<Value> row;
    std::string want;
  } cases[] = {
      {"first", {"b", "a"}, {{"@table", "t"}}, {int64_t{2}, int64_t{1}}, R"({"@table":"t","a":1,"b":2})"},
      {"between", {"c", "a"}, {{"b", "<x>"}}, {int64_t{3}, int64_t{1}}, R"({"a":1,"b":"\u003cx\u003e","c":3})"},
      {"last and after", {"a"}, {{"y", "1"}, {"z", "2"}}, {Null{}}, R"({"a":null,"y":"1","z":"2"})"},
      {"over a column", {"@table", "a"}, {{"@table", "t"}}, {Text{"column"}, int64_t{1}}, R"({"@table":"t","a":1})"},
      {"alone", {}, {{"@table", "t"}}, {}, R"({"@table":"t"})"},
      {"no members at all", {}, {}, {}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchBuilder batch(c.keys, c.fixed);
    ASSERT_TRUE(batch.AddRow(c.row).has_value());
    // The same row again checks the separating comma and that the member prefixes prepared once
    // serve more than one row.
    ASSERT_TRUE(batch.AddRow(c.row).has_value());
    EXPECT_EQ(batch.document(), "[" + c.want + "," + c.want + "]");
    EXPECT_EQ(batch.Describe(c.row), c.want);
  }
}

TEST(BatchBuilderTest, AFailedRowLeavesTheDocumentWhole) {
  BatchBuilder batch({"v", "@table"});
  const Value good[] = {int64_t{1}, Text{"t"}};
  // "@table" sorts before "v", so the value that cannot be encoded stands behind a member that
  // can; none of that member's text may reach the document.
  const Value bad[] = {kInf, Text{"t"}};
  ASSERT_TRUE(batch.AddRow(good).has_value());
  auto failed = batch.AddRow(bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "json: unsupported value: +Inf");
  EXPECT_EQ(batch.rows(), 1u);
  EXPECT_EQ(batch.document(), R"([{"@table":"t","v":1}])");
  // The readable form writes +Inf without quotes, which is not JSON, so it suits log lines but
  // never a batch.
  EXPECT_EQ(batch.Describe(bad), R"({"@table":"t","v":+Inf})");
}

// The drain tells a row too long to send from a value without JSON form by
// the failure's kind alone.
TEST(BatchBuilderTest, OnlyARowTooLongFailsAsTooLarge) {
  BatchBuilder batch({"v", "@table"});
  const std::string text(64, 'x');
  const Value longer[] = {Text{text}, Text{"t"}};
  // The 64-character text alone is past the bound of 32, whatever the keys and punctuation add.
  auto too_long = batch.AddRow(longer, 32);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(), kRowTooLong);
  EXPECT_EQ(too_long.error().kind(), dral::errors::Kind::kTooLarge);
  const Value bad[] = {kInf, Text{"t"}};
  // With a bound of 1 MiB the length cannot be the cause, so this failure comes from the infinite
  // value.
  auto unsendable = batch.AddRow(bad, 1 << 20);
  ASSERT_FALSE(unsendable.has_value());
  EXPECT_NE(unsendable.error().kind(), dral::errors::Kind::kTooLarge);
  EXPECT_EQ(batch.rows(), 0u);
}

// Rows 10, 200 and 3000: arrays of the first one, two and three of them
// take 23, 46 and 70 bytes.
BatchBuilder ThreeRows() {
  // The first object takes 21 bytes, 23 with the brackets. Each later row adds its object and a
  // comma: 22 + 1 gives 46, then 23 + 1 gives 70.
  BatchBuilder batch({"n", "@table"});
  for (int64_t n : {10, 200, 3000}) {
    const Value row[] = {n, Text{"t"}};
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(batch.AddRow(row).has_value());
  }
  return batch;
}

TEST(BatchBuilderTest, SlicesAreArraysOfTheRowsAsTheyStand) {
  const BatchBuilder batch = ThreeRows();
  // The ranges are half-open, so {2, 2} is empty, and an end past the last row, as in {0, 9},
  // counts as the end of the batch. A slice that starts later than row 0 must not begin with the
  // comma that precedes its first row.
  struct Case {
    size_t first, last;
    std::string_view want;
  } cases[] = {
      {0, 3, R"([{"@table":"t","n":10},{"@table":"t","n":200},{"@table":"t","n":3000}])"},
      {0, 1, R"([{"@table":"t","n":10}])"},
      {1, 2, R"([{"@table":"t","n":200}])"},
      {1, 3, R"([{"@table":"t","n":200},{"@table":"t","n":3000}])"},
      {2, 3, R"([{"@table":"t","n":3000}])"},
      {2, 2, "[]"},
      {0, 9, R"([{"@table":"t","n":10},{"@table":"t","n":200},{"@table":"t","n":3000}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(batch.Slice(c.first, c.last), c.want) << c.first << ".." << c.last;
}

TEST(BatchBuilderTest, RowsWithinCountsWholeRowsThatFit) {
  const BatchBuilder batch = ThreeRows();
  // Guards the table below, whose limits are worked out from this size.
  ASSERT_EQ(batch.document().size(), 70u);
  // Limits come in pairs around each size: 45 bytes hold one row, 46 hold two.
  struct Case {
    size_t bytes, rows;
  } cases[] = {{0, 0}, {22, 0}, {23, 1}, {45, 1}, {46, 2}, {69, 2}, {70, 3}, {1000, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(batch.RowsWithin(c.bytes), c.rows) << c.bytes;
    // Even an empty array takes two bytes, so for a limit of 0 the slice "[]" is longer than the
    // limit; hence the floor of 2.
    EXPECT_LE(batch.Slice(0, c.rows).size(), std::max<size_t>(c.bytes, 2)) << c.bytes;
  }
}

TEST(BatchBuilderTest, TruncateKeepsAWholeArrayThatGrowsAgain) {
  // Covers dropping everything, dropping some, and keeping as many rows as there are or more,
  // which changes nothing.
  for (size_t keep : {0u, 1u, 2u, 3u, 5u}) {
    BatchBuilder batch = ThreeRows();
    batch.Truncate(keep);
    EXPECT_EQ(batch.rows(), std::min<size_t>(keep, 3)) << keep;
    EXPECT_EQ(batch.document(), ThreeRows().Slice(0, keep)) << keep;
    const Value row[] = {int64_t{7}, Text{"t"}};
    ASSERT_TRUE(batch.AddRow(row).has_value());
    std::string want = ThreeRows().Slice(0, keep);
    // Puts the new row before the closing bracket. Only "[]" has a size of 2, so a longer text
    // already holds a row and needs a comma first.
    want.insert(want.size() - 1, std::string(want.size() > 2 ? "," : "") + R"({"@table":"t","n":7})");
    EXPECT_EQ(batch.document(), want) << keep;
  }
}

TEST(BatchBuilderTest, GrowsPastManyReallocations) {
  BatchBuilder batch({"n", "@table"});
  std::string want = "[";
  // Makes a document of about 2.1 MB without calling Reserve, so the buffer has to grow by itself
  // while the rows already written stay intact.
  for (int64_t i = 0; i < 50000; ++i) {
    const Value row[] = {i, Text{"dral_cli_operations"}};
    ASSERT_TRUE(batch.AddRow(row).has_value());
    if (i > 0) want += ',';
    want += R"({"@table":"dral_cli_operations","n":)" + std::to_string(i) + "}";
  }
  want += ']';
  EXPECT_EQ(batch.document(), want);
}

}  // namespace
}  // namespace database
