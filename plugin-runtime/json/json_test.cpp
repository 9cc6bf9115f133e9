#include "plugin-runtime/json/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugin-runtime/json/internal/float.h"

namespace dral::json {
namespace {

std::string Str(std::string_view text) {
  std::string out;
  AppendString(out, text);
  return out;
}

std::string Float(double value) {
  std::string out;
  EXPECT_TRUE(AppendFloat(out, value));
  return out;
}

TEST(JsonTest, StringEscapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\x7f", "\"\x7f\""},  // DEL stays
      {"h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},                  // stray byte
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong: each byte replaced
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xE6\x97", R"("\ufffd\ufffd")"},            // truncated
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.in), c.want) << c.in;
    // Long texts are written chunk by chunk, and a character may cross
    // where one chunk ends: the same text many times over escapes the same.
    std::string many, want = "\"";
    for (int i = 0; i < 3000; ++i) {
      many += c.in;
      want += c.want.substr(1, c.want.size() - 2);
    }
    want += '"';
    EXPECT_EQ(Str(many), want) << c.in;
  }
}

TEST(JsonTest, FloatsAreShortestWithPlainOrExponentForm) {
  struct Case {
    double in;
    std::string want;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {2.0, "2"},
      {-3.5, "-3.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-300, "-2.5e-300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {123456789.125, "123456789.125"},
  };
  for (const Case& c : cases) EXPECT_EQ(Float(c.in), c.want) << c.in;
}

// The fast path for short decimals writes exactly what the general way does,
// for decimals of up to four places (one more than it takes), near its
// bounds, and for arbitrary doubles of every magnitude.
TEST(JsonTest, FloatFastPathAgreesWithTheGeneralWay) {
  std::vector<double> values = {0.001,
                                0.0009999999999999998,
                                0.0010000000000000002,
                                1e9,
                                999999999.999,
                                999999999.9999999,
                                0.1 + 0.2,
                                626.75,
                                1.25,
                                0.5,
                                1.0 / 1024,
                                8.0e8 + 0.125};
  std::mt19937_64 random(7);
  for (int i = 0; i < 200'000; ++i) {
    const int places = static_cast<int>(random() % 5);
    const double scale = std::pow(10.0, places);
    const auto n = static_cast<double>(random() % 2'000'000'000'000ull);
    values.push_back((i % 2 ? -1 : 1) * n / scale);
    double bits;
    const uint64_t raw = random();
    std::memcpy(&bits, &raw, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
    values.push_back(std::nextafter(values[values.size() - 2], 0.0));
  }
  for (const double value : values) {
    std::string fast, full;
    ASSERT_TRUE(AppendFloat(fast, value));
    ASSERT_TRUE(internal::AppendFloatInFull(full, value));
    ASSERT_EQ(fast, full) << value;
  }
}

// Plain notation of large values: the shortest round-trip digits, then zeros
// (never the exact value's further digits).
TEST(JsonTest, LargeFloatsAreShortestDigitsFollowedByZeros) {
  struct Case {
    double in;
    std::string want;
  };
  const Case cases[] = {
      {9007199254740992.0, "9007199254740992"},    // 2^53
      {9007199254740994.0, "9007199254740994"},    // 2^53 + 2
      {18014398509481984.0, "18014398509481984"},  // 2^54: 17 digits needed
      {1e16, "10000000000000000"},
      {1e16 + 2, "10000000000000002"},
      {9999999999999998.0, "9999999999999998"},
      {6.500850333079999e16, "65008503330799990"},  // exactly 65008503330799992
      {1.2345678901234568e17, "123456789012345680"},
      {9223372036854775808.0, "9223372036854776000"},    // 2^63
      {1.2345678901234568e20, "123456789012345680000"},  // exactly ...683968
      {-1.2345678901234568e20, "-123456789012345680000"},
      {9.999999999999999e20, "999999999999999900000"},  // the largest below 1e21
      {1e21, "1e+21"},
      {1180591620717411303424.0, "1.1805916207174113e+21"},  // 2^70
      {9.99e-7, "9.99e-7"},
      {0.001234, "0.001234"},
  };
  for (const Case& c : cases) EXPECT_EQ(Float(c.in), c.want) << c.want;
}

// Any finite double reads back as itself, and its text carries exactly the
// digits of the shortest scientific form, zeros aside.
TEST(JsonTest, FloatsRoundTripWithTheShortestDigits) {
  // The significant digits of a decimal text: no sign, point, exponent, or
  // leading and trailing zeros ("0.00120" -> "12").
  const auto significant = [](std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits += c;
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
  };
  std::mt19937_64 random(20240613);
  std::uniform_real_distribution<double> decades(-9, 23);
  for (int i = 0; i < 20000; ++i) {
    // Half of the values spread evenly over the decades around plain
    // notation, half from random bit patterns (every exponent).
    double value;
    if (i % 2 == 0) {
      value = std::pow(10.0, decades(random)) * (i % 4 == 0 ? 1 : -1);
    } else {
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    }
    const std::string text = Float(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;

    char shortest[32];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    EXPECT_EQ(significant(text), significant(std::string_view(shortest, end.ptr))) << text;
  }
}

TEST(JsonTest, NonFiniteFloatsFailAndAppendNothing) {
  std::string out = "x";
  auto inf = AppendFloat(out, std::numeric_limits<double>::infinity());
  ASSERT_FALSE(inf);
  EXPECT_EQ(inf.error().message(), "json: unsupported value: +Inf");
  EXPECT_FALSE(AppendFloat(out, -std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(AppendFloat(out, std::nan("")));
  EXPECT_EQ(out, "x");

  auto marshalled = Marshal(Array{1, std::numeric_limits<double>::infinity()});
  ASSERT_FALSE(marshalled);
  EXPECT_EQ(marshalled.error().message(), "json: unsupported value: +Inf");
}

TEST(JsonTest, IntegersAtTheirLimits) {
  std::string out;
  AppendInt(out, std::numeric_limits<int64_t>::min());
  out += ' ';
  AppendUint(out, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(out, "-9223372036854775808 18446744073709551615");
}

TEST(JsonTest, Base64) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
      {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendBase64(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonTest, CompactKeepsMemberOrder) {
  Value v = Object{{"name", "telemetry"},         {"hidden", true},    {"n", 0},
                   {"list", Array{"a", nullptr}}, {"empty", Object{}}, {"none", Array{}}};
  EXPECT_EQ(Marshal(v).value(), R"({"name":"telemetry","hidden":true,"n":0,"list":["a",null],"empty":{},"none":[]})");
}

TEST(JsonTest, SortedObjectOrdersByKeyBytes) {
  Object o = SortedObject({{"b", 1}, {"@table", "t"}, {"1x", 2}, {"_u", 3}, {"A", 4}, {"\xC3\xA9", 5}});
  EXPECT_EQ(Marshal(o).value(), "{\"1x\":2,\"@table\":\"t\",\"A\":4,\"_u\":3,\"b\":1,\"\xC3\xA9\":5}");
  Object unsorted{{"z", 1}, {"a", 2}};
  SortMembers(unsorted);
  EXPECT_EQ(Marshal(unsorted).value(), R"({"a":2,"z":1})");
}

TEST(JsonTest, IndentedLayout) {
  Value v = Array{Object{{"command", "a<b"}, {"lint", Array{}}}, Object{}};
  EXPECT_EQ(MarshalIndent(v, "", "  ").value(),
            "[\n"
            "  {\n"
            "    \"command\": \"a\\u003cb\",\n"
            "    \"lint\": []\n"
            "  },\n"
            "  {}\n"
            "]");
  EXPECT_EQ(MarshalIndent(Array{}, "", "  ").value(), "[]");
}

TEST(JsonTest, IndentLaysOutEncodedTextAsMarshalIndent) {
  const Value values[] = {
      Array{},
      Object{},
      Array{Object{{"@table", "dral_cli_operations"}, {"n", -1}, {"x", 2.5}, {"z", nullptr}}, Object{}},
      // Brackets, commas, colons, quotes and backslashes inside strings are
      // text, not structure.
      Object{{"a,b:[{", "}]\"\\"}, {"\\", Array{Array{}, Array{true, false}, "x\"y"}}},
      Array{"\n\t<&>", 1e21, uint64_t{18446744073709551615u}, Object{{"deep", Object{{"er", Array{1}}}}}},
  };
  for (const Value& v : values) {
    const std::string compact = Marshal(v).value();
    EXPECT_EQ(Indent(compact, "", "  "), MarshalIndent(v, "", "  ").value()) << compact;
    EXPECT_EQ(Indent(compact, "> ", "\t"), MarshalIndent(v, "> ", "\t").value()) << compact;
    // A layout already there is replaced.
    EXPECT_EQ(Indent(MarshalIndent(v, "", "    ").value(), "", "  "), MarshalIndent(v, "", "  ").value());
  }
}

TEST(JsonTest, EscapeTerminalControlsLeavesTheRestAlone) {
  struct Case {
    std::string encoded, shown;
  } cases[] = {
      // DEL and the C1 range, also the CSI that starts terminal sequences.
      {"[\"a\x7f\xc2\x80\xc2\x9b\xc2\x9f\"]", "[\"a\\u007f\\u0080\\u009b\\u009f\"]"},
      // Their neighbours stay: ~, no-break space, é, a 3-byte character
      // whose last byte lies in 0x80..0x9f.
      {"[\"~\xc2\xa0\xc3\xa9\xe2\x80\x9c\"]", "[\"~\xc2\xa0\xc3\xa9\xe2\x80\x9c\"]"},
      {"{\"k\x7f\":\"\x7f\"}", "{\"k\\u007f\":\"\\u007f\"}"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeTerminalControls(c.encoded), c.shown) << c.encoded;
}

}  // namespace
}  // namespace dral::json
