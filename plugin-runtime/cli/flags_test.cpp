/*
 * Checks flag sets through their public calls, mostly from tables of cases. Each parse case runs
 * its words through a fresh Fixture and compares either the exact error text or the positional
 * words and the bound variables. Separate tests cover `changed`, typed reading and redeclaring.
 * Each help case declares flags on an empty set and compares the whole rendered text, and the last
 * test calls the duration formatter and parser directly.
 */
#include "plugin-runtime/cli/flags.h"

#include <gtest/gtest.h>

#include <limits>

#include "plugin-runtime/cli/internal/values.h"

namespace dral::cli {
namespace {

// A set with one flag of each kind, bound to visible variables.
struct Fixture {
  bool quiet = false;
  bool verbose = false;
  // Starts at 0 although the flag's default is 2, so a case that reads 2 shows that declaring
  // wrote the default into the variable.
  int64_t timeout = 0;
  int32_t level = 0;
  std::string name;
  std::chrono::nanoseconds wait{};
  std::vector<std::string> tags;
  // The flags write to the members above, so a Fixture shouldn't be copied: the copy's set would
  // share the same flag objects and still change the original's variables. Being declared last,
  // the set is destroyed before those variables.
  FlagSet flags;

  Fixture() {
    flags.AddVar<Bool>(quiet, "quiet", 'q', false, "quiet");
    flags.AddVar<Bool>(verbose, "verbose", 'v', false, "verbose");
    flags.AddVar<Int64>(timeout, "timeout", 't', 2, "timeout");
    // Without a letter, the 0 is the default value and not a short form. Messages about this flag
    // therefore name "--level" alone.
    flags.AddVar<Int32>(level, "level", 0, "level");
    flags.AddVar<String>(name, "name", 'n', "", "name");
    flags.AddVar<Duration>(wait, "wait", std::chrono::seconds(1), "wait");
    flags.AddVar<StringSlice>(tags, "tag", {}, "tags");
  }
};

struct ParseCase {
  std::string label;
  std::vector<std::string> args;
  std::string error;  // empty: success expected
  // Compared on success only; cases that expect an error leave it empty.
  std::vector<std::string> positional;
  // Looks at the variables after a successful parse; nullptr when the positional words say enough.
  std::function<void(const Fixture&)> check;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ParseCase.
// Without it, a failing case would be shown as raw bytes instead of its label.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Parses) {
  const ParseCase& c = GetParam();
  // A new set for each case, since parsing changes both the variables and the `changed` marks.
  Fixture f;
  auto rest = f.flags.Parse(c.args);
  if (!c.error.empty()) {
    // ASSERT stops here if the parse succeeded, before error() is asked of a result that holds
    // none.
    ASSERT_FALSE(rest.has_value());
    EXPECT_EQ(rest.error().message(), c.error);
    return;
  }
  // Guards the dereference below and prints the parser's message when a case fails unexpectedly.
  ASSERT_TRUE(rest.has_value()) << rest.error().message();
  EXPECT_EQ(*rest, c.positional);
  // Calling an empty std::function would throw, hence the test.
  if (c.check) c.check(f);
}

// Fields run label, words, error, positional words, check. Labels become test names, so they must
// be unique and made of letters, digits or underscores. "1h2m3.5s" is 3600 + 120 + 3.5 seconds,
// that is 3723500 ms. The two overflow cases use the first number past each type's maximum,
// 2147483648 for int32 and 9223372036854775808 for int64.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    testing::Values(
        ParseCase{"LongEquals", {"--timeout=7"}, "", {}, [](const Fixture& f) { EXPECT_EQ(f.timeout, 7); }},
        ParseCase{
            "LongSeparate", {"--timeout", "7", "x"}, "", {"x"}, [](const Fixture& f) { EXPECT_EQ(f.timeout, 7); }},
        ParseCase{"LongNegativeValue", {"--timeout", "-5"}, "", {}, [](const Fixture& f) { EXPECT_EQ(f.timeout, -5); }},
        ParseCase{"ShortSeparate", {"-t", "9"}, "", {}, [](const Fixture& f) { EXPECT_EQ(f.timeout, 9); }},
        ParseCase{"ShortAttached", {"-t9"}, "", {}, [](const Fixture& f) { EXPECT_EQ(f.timeout, 9); }},
        ParseCase{"ShortEquals", {"-t=9"}, "", {}, [](const Fixture& f) { EXPECT_EQ(f.timeout, 9); }},
        ParseCase{"GroupedBooleans", {"-qv"}, "", {}, [](const Fixture& f) { EXPECT_TRUE(f.quiet && f.verbose); }},
        ParseCase{"GroupEndsWithValueFlag",
                  {"-qt", "4"},
                  "",
                  {},
                  [](const Fixture& f) {
                    // 'q' uses its implied value, so 't' is still read as a flag; being last in
                    // the group, it takes the next word.
                    EXPECT_TRUE(f.quiet);
                    EXPECT_EQ(f.timeout, 4);
                  }},
        ParseCase{"GroupValueAttached", {"-qt4"}, "", {}, [](const Fixture& f) { EXPECT_EQ(f.timeout, 4); }},
        ParseCase{"BoolEqualsFalse",
                  {"--quiet=false"},
                  "",
                  {},
                  [](const Fixture& f) {
                    EXPECT_FALSE(f.quiet);
                    // `quiet` was false from the start, so this line is what proves that the flag
                    // was read.
                    EXPECT_TRUE(f.flags.Changed("quiet"));
                  }},
        ParseCase{"ShortBoolEqualsFalse",
                  {"-q=false"},
                  "",
                  {},
                  [](const Fixture& f) {
                    EXPECT_FALSE(f.quiet);
                    // Shows that '=' after a letter is honoured even for a flag with an implied
                    // value.
                    EXPECT_TRUE(f.flags.Changed("quiet"));
                  }},
        ParseCase{"BoolWordT", {"--quiet=T"}, "", {}, [](const Fixture& f) { EXPECT_TRUE(f.quiet); }},
        ParseCase{"BareBoolDoesNotEatNextWord",
                  {"--quiet", "false"},
                  "",
                  {"false"},
                  [](const Fixture& f) { EXPECT_TRUE(f.quiet); }},
        ParseCase{"DashDashEndsFlags",
                  {"a", "--", "-q", "--timeout=3"},
                  "",
                  {"a", "-q", "--timeout=3"},
                  [](const Fixture& f) {
                    EXPECT_FALSE(f.quiet);
                    // 2 is the declared default: "--timeout=3" after "--" is returned as a word
                    // and sets nothing.
                    EXPECT_EQ(f.timeout, 2);
                  }},
        ParseCase{"LoneDashIsAWord", {"-"}, "", {"-"}, nullptr},
        ParseCase{"ValueMayLookLikeAFlag",
                  {"--name", "--quiet"},
                  "",
                  {},
                  [](const Fixture& f) {
                    // A flag that needs a value takes the next word without looking at its dashes,
                    // so `quiet` stays untouched.
                    EXPECT_EQ(f.name, "--quiet");
                    EXPECT_FALSE(f.quiet);
                  }},
        ParseCase{"EmptyValue",
                  {"--name="},
                  "",
                  {},
                  [](const Fixture& f) {
                    EXPECT_EQ(f.name, "");
                    // The given value equals the default here, so Changed is the one way to tell
                    // the two apart.
                    EXPECT_TRUE(f.flags.Changed("name"));
                  }},
        ParseCase{"Int32Bounds",
                  {"--level=-2147483648"},
                  "",
                  {},
                  [](const Fixture& f) { EXPECT_EQ(f.level, std::numeric_limits<int32_t>::min()); }},
        ParseCase{"Duration",
                  {"--wait=1h2m3.5s"},
                  "",
                  {},
                  [](const Fixture& f) { EXPECT_EQ(f.wait, std::chrono::milliseconds(3723500)); }},
        ParseCase{"SliceReplacesThenAppends",
                  {"--tag=a,b", "--tag", "c"},
                  "",
                  {},
                  [](const Fixture& f) {
                    // "a,b" is split into two entries and the second use adds "c". The declared
                    // default is empty, so nothing of it could show up here.
                    EXPECT_EQ(f.tags, (std::vector<std::string>{"a", "b", "c"}));
                  }},
        ParseCase{"UnknownLong", {"--bogus"}, "unknown flag: --bogus", {}, nullptr},
        ParseCase{"UnknownLongWithValue", {"--bogus=1"}, "unknown flag: --bogus", {}, nullptr},
        ParseCase{"UnknownShort", {"-qx"}, "unknown shorthand flag: 'x' in -x", {}, nullptr},
        ParseCase{"UnknownShortFirst", {"-xq"}, "unknown shorthand flag: 'x' in -xq", {}, nullptr},
        ParseCase{"MissingLongValue", {"--timeout"}, "flag needs an argument: --timeout", {}, nullptr},
        ParseCase{"MissingShortValue", {"-qt"}, "flag needs an argument: 't' in -t", {}, nullptr},
        ParseCase{"BadSyntax", {"---x"}, "bad flag syntax: ---x", {}, nullptr},
        // What was typed shows with its control characters escaped.
        ParseCase{"UnknownLongEscaped", {"--\x1b]0;t\a=1"}, "unknown flag: --\\x1b]0;t\\a", {}, nullptr},
        ParseCase{"UnknownShortEscaped", {"-q\x1b[2J"}, "unknown shorthand flag: '\\x1b' in -\\x1b[2J", {}, nullptr},
        ParseCase{"UnknownControlShortEscaped", {"-\x01t"}, "unknown shorthand flag: '\\x01' in -\\x01t", {}, nullptr},
        ParseCase{"BadSyntaxEscaped", {"---\a"}, "bad flag syntax: ---\\a", {}, nullptr},
        ParseCase{"InvalidValueEscaped",
                  {"-t", "\x1b[2J"},
                  "invalid argument \"\\x1b[2J\" for \"-t, --timeout\" flag: invalid syntax",
                  {},
                  nullptr},
        ParseCase{"InvalidInt",
                  {"-t", "x"},
                  "invalid argument \"x\" for \"-t, --timeout\" flag: invalid syntax",
                  {},
                  nullptr},
        ParseCase{"IntWithTrailingJunk",
                  {"--timeout=5s"},
                  "invalid argument \"5s\" for \"-t, --timeout\" flag: invalid syntax",
                  {},
                  nullptr},
        ParseCase{"Int32Overflow",
                  {"--level=2147483648"},
                  "invalid argument \"2147483648\" for \"--level\" flag: value out of range",
                  {},
                  nullptr},
        ParseCase{"Int64Overflow",
                  {"--timeout=9223372036854775808"},
                  "invalid argument \"9223372036854775808\" for \"-t, --timeout\" flag: value out of range",
                  {},
                  nullptr},
        ParseCase{"InvalidBool",
                  {"--quiet=yes"},
                  "invalid argument \"yes\" for \"-q, --quiet\" flag: invalid syntax",
                  {},
                  nullptr},
        ParseCase{"BoolWordCaseMatters",
                  {"--quiet=tRUE"},
                  "invalid argument \"tRUE\" for \"-q, --quiet\" flag: invalid syntax",
                  {},
                  nullptr},
        ParseCase{"InvalidDuration",
                  {"--wait=5"},
                  "invalid argument \"5\" for \"--wait\" flag: missing or unknown unit in duration",
                  {},
                  nullptr}),
    [](const auto& param_info) { return param_info.param.label; });

// `changed` records that a flag was given, not that its value differs: 2 is already the default of
// "timeout", yet it counts.
TEST(FlagSet, ChangedOnlyForFlagsThatAppeared) {
  Fixture f;
  ASSERT_TRUE(f.flags.Parse({"--timeout", "2"}).has_value());  // same as the default
  EXPECT_TRUE(f.flags.Changed("timeout"));
  EXPECT_FALSE(f.flags.Changed("quiet"));
  EXPECT_TRUE(f.flags.AnyChanged());
}

TEST(FlagSet, GettersCheckNameAndType) {
  FlagSet flags;
  // Declared without a variable, so the value lives in the flag and is read through Get.
  flags.Add<Int32>("verbose", 3, "level");
  flags.Add<String>("name", "x", "name");
  EXPECT_EQ(flags.Get<Int32>("verbose").value(), 3);
  EXPECT_EQ(flags.Get<Int32>("missing").error().message(), "flag accessed but not defined: missing");
  EXPECT_EQ(flags.Get<Int32>("name").error().message(), "trying to get int32 value of flag of type string");
  // No conversion takes place, even though each int32 value would fit into an int64.
  EXPECT_EQ(flags.Get<Int64>("verbose").error().message(), "trying to get int64 value of flag of type int32");
}

TEST(FlagSet, RedeclaringReplacesAndKeepsShortFormsUnique) {
  FlagSet flags;
  // The returned reference is dropped on purpose: the next line replaces this flag, and no other
  // set keeps the object alive.
  flags.Add<Bool>("a", 'x', false, "first");
  // Gets 'x' although the first "a" had it, because the old flag is removed before short forms are
  // compared.
  Flag& second = flags.Add<Bool>("a", 'x', true, "second");
  // 'x' now belongs to the other name, so this flag is left with its long form alone.
  Flag& other = flags.Add<Bool>("b", 'x', false, "other");
  EXPECT_EQ(flags.Size(), 2u);
  // Compares addresses: the reference from Add is the stored object itself, and it is still good
  // after another flag was added.
  EXPECT_EQ(flags.Lookup("a"), &second);
  EXPECT_EQ(other.shorthand, '\0');
  EXPECT_EQ(flags.ShorthandLookup('x'), &second);
}

struct UsageCase {
  std::string label;
  // Receives an empty set and declares the flags whose help text is expected.
  std::function<void(FlagSet&)> declare;
  std::string expected;
};

// Same purpose as for ParseCase: failures show the label.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class FlagUsagesTest : public testing::TestWithParam<UsageCase> {};

TEST_P(FlagUsagesTest, Formats) {
  FlagSet flags;
  GetParam().declare(flags);
  // The whole text is compared, so blanks, order and the final newline count as much as the words.
  EXPECT_EQ(flags.FlagUsages(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FlagUsagesTest,
    testing::Values(
        UsageCase{"HelpAndVerbose",
                  [](FlagSet& f) {
                    f.Add<Bool>("help", 'h', false, "help for telemetry");
                    // The longest left part, 21 characters, which puts the usage column at 24.
                    // "int32" is shown as it is, whereas "int64" is shown as "int".
                    f.Add<Int32>("verbose", 0, "Sets the log level between 0 to 9 for this command invocation.");
                  },
                  "  -h, --help            help for telemetry\n"
                  "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"},
        UsageCase{"DefaultsShownUnlessZero",
                  [](FlagSet& f) {
                    // Declared out of name order on purpose; the expected text is sorted.
                    f.Add<Int64>("timeout", 't', 2, "timeout in seconds");
                    // Sets the column: its left part has 23 characters, so usage starts at 26.
                    // String defaults appear in quotes, other kinds bare.
                    f.Add<String>("docs-dir", 'd', "docs/cli/commands", "destination for docs output");
                    f.Add<String>("empty", "", "no default");
                    // A bool prints no value name, but true isn't its zero value, so the default
                    // is still shown.
                    f.Add<Bool>("on", true, "starts true");
                    // Help prints the value's own text, which turns 1500 ms into "1.5s".
                    f.Add<Duration>("wait", std::chrono::milliseconds(1500), "how long");
                    f.Add<Duration>("none", std::chrono::nanoseconds(0), "zero");
                    // A list default appears in its text form with brackets, and its value name is
                    // "strings".
                    f.Add<StringSlice>("tag", {"a", "b"}, "tags");
                    f.Add<Int>("count", 0, "plain int");
                  },
                  "      --count int         plain int\n"
                  "  -d, --docs-dir string   destination for docs output (default \"docs/cli/commands\")\n"
                  "      --empty string      no default\n"
                  "      --none duration     zero\n"
                  "      --on                starts true (default true)\n"
                  "      --tag strings       tags (default [a,b])\n"
                  "  -t, --timeout int       timeout in seconds (default 2)\n"
                  "      --wait duration     how long (default 1.5s)\n"},
        UsageCase{"BackQuotedValueName", [](FlagSet& f) { f.Add<String>("file", 'f', "", "read from `path` instead"); },
                  "  -f, --file path   read from path instead\n"},
        UsageCase{"LoneBackQuoteKeepsTypeName", [](FlagSet& f) { f.Add<String>("file", "", "a ` mark"); },
                  "      --file string   a ` mark\n"},
        UsageCase{"ImpliedValues",
                  [](FlagSet& f) {
                    // Can be set after declaring because Add returns the stored flag. The suffix
                    // counts towards the width: 20 characters plus 9 for [="auto"] put the column
                    // at 32.
                    f.Add<String>("color", "", "colour").implied_value = "auto";
                    f.Add<Int>("level", 0, "level").implied_value = "1";
                    // A bool shows its implied value just when it differs from the usual "true".
                    f.Add<Bool>("no", false, "negated").implied_value = "false";
                  },
                  "      --color string[=\"auto\"]   colour\n"
                  "      --level int[=1]           level\n"
                  "      --no[=false]              negated\n"},
        UsageCase{"HiddenAndMultiLine",
                  [](FlagSet& f) {
                    // The longer name must not widen the column: hidden flags are skipped before
                    // widths are measured.
                    f.Add<Bool>("secret", false, "hidden").hidden = true;
                    // "      --a" has 9 characters, so the column is 12 and the second line starts
                    // with 12 blanks.
                    f.Add<Bool>("a", false, "line one\nline two");
                  },
                  "      --a   line one\n"
                  "            line two\n"},
        UsageCase{"StringDefaultQuotedWithEscapes", [](FlagSet& f) { f.Add<String>("sep", "\t\"", "separator"); },
                  "      --sep string   separator (default \"\\t\\\"\")\n"},
        UsageCase{"Empty", [](FlagSet&) {}, ""}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(Durations, FormatLikeTheyParse) {
  using internal::FormatDuration;
  using internal::ParseDuration;
  EXPECT_EQ(FormatDuration(std::chrono::nanoseconds(0)), "0s");
  // Below a microsecond the value stays in whole nanoseconds.
  EXPECT_EQ(FormatDuration(std::chrono::nanoseconds(999)), "999ns");
  EXPECT_EQ(FormatDuration(std::chrono::microseconds(1500)), "1.5ms");
  // A zero between two units is kept, so minutes appear as "0m" rather than being dropped.
  EXPECT_EQ(FormatDuration(std::chrono::hours(2) + std::chrono::seconds(5)), "2h0m5s");
  // One sign stands in front of the whole text and covers all its parts.
  EXPECT_EQ(FormatDuration(-std::chrono::seconds(90)), "-1m30s");
  // The smallest count has no positive counterpart in 64 bits, so a formatter can't simply negate
  // it first.
  EXPECT_EQ(FormatDuration(std::chrono::nanoseconds::min()), "-2562047h47m16.854775808s");
  EXPECT_EQ(ParseDuration("300ms").value(), std::chrono::milliseconds(300));
  EXPECT_EQ(ParseDuration("-1.5h").value(), -std::chrono::minutes(90));
  // A bare zero needs no unit, unlike the "5" refused in the InvalidDuration case.
  EXPECT_EQ(ParseDuration("0").value(), std::chrono::nanoseconds(0));
  EXPECT_FALSE(ParseDuration("").has_value());
  // A unit without a number is refused.
  EXPECT_FALSE(ParseDuration("h").has_value());
  // 64-bit nanoseconds reach about 2562047 hours, so this must fail rather than wrap around.
  EXPECT_FALSE(ParseDuration("9999999999h").has_value());
}

}  // namespace
}  // namespace dral::cli
