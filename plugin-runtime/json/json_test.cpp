#include "plugin-runtime/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json {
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
      {"\x7f", "\"\x7f\""},                                           // DEL stays
      {"h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},                                    // stray byte
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                              // overlong: each byte replaced
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},                    // surrogate
      {"\xE6\x97", R"("\ufffd\ufffd")"},                              // truncated
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.in), c.want) << c.in;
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
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendBase64(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonTest, CompactKeepsMemberOrder) {
  Value v = Object{{"name", "telemetry"}, {"hidden", true}, {"n", 0}, {"list", Array{"a", nullptr}},
                   {"empty", Object{}}, {"none", Array{}}};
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

}  // namespace
}  // namespace json
