// Validation of a command line: positional-argument rules, checks on flag
// values, and which failures show the usage text.
#include <gtest/gtest.h>

#include <optional>

#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/cli/command.h"

namespace dral::cli {
namespace {

// --- Positional-argument rules ------------------------------------------------

struct ArgsCase {
  // Becomes the last part of the generated test name, so GoogleTest needs it unique within the
  // suite and free of spaces and punctuation.
  const char* label;
  PositionalArgs rule;
  // Only the number of arguments matters to these rules; the test fills the list with this many
  // copies of "a".
  std::size_t given;
  const char* error;  // "" when the rule accepts
};

class ArgsRule : public testing::TestWithParam<ArgsCase> {};

// Calls the rule directly, without parsing or executing a command, so a failure here points at the
// rule itself and not at the code that runs it.
TEST_P(ArgsRule, AcceptsOrFailsWithTheUsualText) {
  const ArgsCase& c = GetParam();
  // Exists only because a rule takes the command as its first parameter.
  Command command(CommandOptions{.use = "x"});
  std::vector<std::string> args(c.given, "a");
  errors::Status st = c.rule(command, args);
  // Tests the first character, as comparing the pointer with "" would compare addresses and not
  // text.
  if (*c.error == '\0') {
    EXPECT_TRUE(st.has_value()) << st.error().message();
  } else {
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.error);
  }
}

// Bounds are tried on both sides: RangeArgs(1, 3) accepts 1 and 3 and refuses 0 and 4. The wording
// differs by rule, "only received" for the minimum and "received" for the others, and the
// comparison is exact.
INSTANTIATE_TEST_SUITE_P(
    Rules, ArgsRule,
    testing::Values(ArgsCase{"ExactMatch", ExactArgs(1), 1, ""},
                    ArgsCase{"ExactTooFew", ExactArgs(1), 0, "accepts 1 arg(s), received 0"},
                    ArgsCase{"ExactTooMany", ExactArgs(1), 2, "accepts 1 arg(s), received 2"},
                    ArgsCase{"ExactNone", ExactArgs(0), 0, ""},
                    ArgsCase{"ExactNoneGivenOne", ExactArgs(0), 1, "accepts 0 arg(s), received 1"},
                    ArgsCase{"MinimumMet", MinimumArgs(2), 2, ""}, ArgsCase{"MinimumExceeded", MinimumArgs(2), 5, ""},
                    ArgsCase{"MinimumShort", MinimumArgs(2), 1, "requires at least 2 arg(s), only received 1"},
                    ArgsCase{"MinimumNone", MinimumArgs(1), 0, "requires at least 1 arg(s), only received 0"},
                    ArgsCase{"MaximumMet", MaximumArgs(2), 2, ""}, ArgsCase{"MaximumNone", MaximumArgs(2), 0, ""},
                    ArgsCase{"MaximumOver", MaximumArgs(2), 3, "accepts at most 2 arg(s), received 3"},
                    ArgsCase{"RangeLow", RangeArgs(1, 3), 1, ""}, ArgsCase{"RangeHigh", RangeArgs(1, 3), 3, ""},
                    ArgsCase{"RangeBelow", RangeArgs(1, 3), 0, "accepts between 1 and 3 arg(s), received 0"},
                    ArgsCase{"RangeAbove", RangeArgs(1, 3), 4, "accepts between 1 and 3 arg(s), received 4"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// --- Checks on flag values ----------------------------------------------------

struct CheckCase {
  const char* label;
  // The words as they would follow the command name, already split as a shell would do it.
  std::vector<std::string> args;
  const char* error;  // "" when the parse succeeds
};

// --output one of table/json/yaml, --limit at least 0, --level 1..9,
// --depth at most 3, --tag entries one of a/b.
class FlagCheck : public testing::TestWithParam<CheckCase> {
 protected:
  FlagCheck() {
    // The shorthand is part of the expected message: this flag is reported as "-o, --output",
    // while those without one appear as "--limit" or "--tag".
    flags.Add<String>("output", 'o', "table", "output format").Require(OneOf({"table", "json", "yaml"}));
    flags.Add<Int>("limit", 10, "rows").Require(AtLeast(0));
    flags.Add<Int32>("level", 1, "level").Require(InRange(1, 9));
    flags.Add<Int64>("depth", 0, "depth").Require(AtMost(3));
    // The rule applies to the entries and not to the joined text: "a,b" passes although it is not
    // itself one of the choices.
    flags.Add<StringSlice>("tag", {}, "tags").Require(OneOf({"a", "b"}));
    // Deliberately mismatched: registering a range on a duration goes through, and the error is
    // expected only once a value is given, in the RangeOnDuration case.
    flags.Add<Duration>("wait", std::chrono::seconds(1), "wait").Require(AtLeast(0));
  }
  FlagSet flags;
};

TEST_P(FlagCheck, RefusesValuesOutsideTheRule) {
  const CheckCase& c = GetParam();
  // GoogleTest builds a new fixture for each case, so values and the append state of "--tag" do
  // not leak from one case into the next.
  auto parsed = flags.Parse(c.args);
  if (*c.error == '\0') {
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
  } else {
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

// A refusal quotes the text as typed, not the offending piece: "--tag a,c" reports "a,c" although
// only "c" is unknown. Control characters are the exception, with the escape byte shown as the
// four characters \x1b. An empty value is still checked, so "--output=" fails the choice rule.
INSTANTIATE_TEST_SUITE_P(
    Checks, FlagCheck,
    testing::Values(
        CheckCase{"OneOfKnown", {"-o", "json"}, ""},
        CheckCase{"OneOfUnknown",
                  {"-o", "xml"},
                  "invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml"},
        CheckCase{"OneOfCaseMatters",
                  {"--output=JSON"},
                  "invalid argument \"JSON\" for \"-o, --output\" flag: must be one of: table, json, yaml"},
        CheckCase{"OneOfEmpty",
                  {"--output="},
                  "invalid argument \"\" for \"-o, --output\" flag: must be one of: table, json, yaml"},
        CheckCase{"OneOfEscapesTheTypedText",
                  {"-o", "\x1b[2J"},
                  "invalid argument \"\\x1b[2J\" for \"-o, --output\" flag: must be one of: table, json, yaml"},
        CheckCase{"OneOfEveryListEntry", {"--tag", "a,b", "--tag", "b"}, ""},
        CheckCase{"OneOfListEntryUnknown",
                  {"--tag", "a,c"},
                  "invalid argument \"a,c\" for \"--tag\" flag: must be one of: a, b"},
        CheckCase{"AtLeastBound", {"--limit", "0"}, ""},
        CheckCase{
            "AtLeastBelow", {"--limit", "-1"}, "invalid argument \"-1\" for \"--limit\" flag: must be at least 0"},
        CheckCase{"InRangeLow", {"--level", "1"}, ""}, CheckCase{"InRangeHigh", {"--level=9"}, ""},
        CheckCase{
            "InRangeBelow", {"--level=0"}, "invalid argument \"0\" for \"--level\" flag: must be between 1 and 9"},
        CheckCase{
            "InRangeAbove", {"--level=10"}, "invalid argument \"10\" for \"--level\" flag: must be between 1 and 9"},
        CheckCase{"AtMostBound", {"--depth", "3"}, ""},
        CheckCase{"AtMostAbove", {"--depth", "4"}, "invalid argument \"4\" for \"--depth\" flag: must be at most 3"},
        // The value's own syntax is judged first.
        CheckCase{"SyntaxBeforeRange", {"--limit", "x"}, "invalid argument \"x\" for \"--limit\" flag: invalid syntax"},
        // A range on a flag that holds no integer is the program's mistake, named as such.
        CheckCase{"RangeOnDuration",
                  {"--wait", "2s"},
                  "invalid argument \"2s\" for \"--wait\" flag: a range needs an integer flag, not duration"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Rules apply to values that are set, not to defaults: -5 breaks "at least 0" and still survives
// an empty parse. The later "-1" is a valid integer, so it is the rule that refuses it, and the
// flag must not count as changed.
TEST(FlagCheckDefault, TheDefaultIsNotCheckedAndARefusedFlagIsNotChanged) {
  FlagSet flags;
  flags.Add<Int>("limit", -5, "rows").Require(AtLeast(0));
  ASSERT_TRUE(flags.Parse({}).has_value());
  EXPECT_EQ(flags.Get<Int>("limit").value(), -5);
  EXPECT_FALSE(flags.Parse({"--limit=-1"}).has_value());
  EXPECT_FALSE(flags.Changed("limit"));
}

// --- What a failing command prints --------------------------------------------

// app
// └── add TEXT   exactly one argument, --limit at least 0; the handler fails
//                when `fail` is set
class Printed : public testing::Test {
 protected:
  // Only the root gets output sinks, yet the tests read what "add" prints through them. The
  // lambdas capture the fixture, so they must not be called after it is gone.
  Printed() {
    root.SetOut([this](std::string_view t) { out += t; });
    root.SetErr([this](std::string_view t) { err += t; });
    // The root takes ownership of the new command; "add" only points at it and is valid as long as
    // the root keeps it.
    add = &root.AddCommand(std::make_unique<Command>(
        CommandOptions{.use = "add TEXT",
                       .short_description = "Adds",
                       .args = ExactArgs(1),
                       .handler = [this](Command&, const std::vector<std::string>&) -> errors::Status {
                         // Counted before the failure check, so a failing handler still counts as
                         // having run.
                         ++runs;
                         if (fail) return errors::New("failed to write the notes");
                         return {};
                       }}));
    add->Flags().Add<Int>("limit", 0, "rows").Require(AtLeast(0));
    // Set on the root and counted apart from the handler, so a test can tell whether execution
    // stopped before the hook or only before the handler.
    root.SetPersistentPreRun([this](Command&, const std::vector<std::string>&) -> errors::Status {
      ++hooks;
      return {};
    });
  }

  Command root{{.use = "app", .short_description = "The app"}};
  Command* add = nullptr;
  bool fail = false;
  int runs = 0;
  int hooks = 0;
  std::string out;
  std::string err;
};

// The layout ends with a single newline; the second one here is added when the usage is printed
// after an error. The "--help" line comes from the library, as the fixture defines only "--limit".
const char* const kAddUsage =
    "Usage:\n  app add TEXT [flags]\n\nFlags:\n  -h, --help        help for add\n      --limit int   rows\n\n";

// Two words break ExactArgs(1). Both counters at zero show that the argument rule is judged before
// the hook, so a hook with side effects does not start for a bad command line.
TEST_F(Printed, ArgumentErrorsStopBeforeHookAndHandlerAndShowUsage) {
  errors::Status st = root.Execute({"add", "a", "b"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "accepts 1 arg(s), received 2");
  EXPECT_EQ(err, std::string("Error: accepts 1 arg(s), received 2\n") + kAddUsage);
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(runs, 0);
}

// The required TEXT is left out on purpose: help must win over ExactArgs(1), count as success and
// go to the normal output, leaving the error output empty.
TEST_F(Printed, HelpIsNotAnArgumentError) {
  ASSERT_TRUE(root.Execute({"add", "--help"}).has_value());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(err, "");
  // Searches for a fragment because the page opens with the command's description, ahead of the
  // usage text.
  EXPECT_NE(out.find("Usage:\n  app add TEXT [flags]"), std::string::npos);
}

// Pins the default: without the option, even a failure inside the handler is followed by the usage
// text.
TEST_F(Printed, HandlerErrorsShowUsageUnlessLimitedToUsageErrors) {
  fail = true;
  ASSERT_FALSE(root.Execute({"add", "a"}).has_value());
  EXPECT_EQ(err, std::string("Error: failed to write the notes\n") + kAddUsage);
}

struct UsageCase {
  const char* label;
  bool on_root;  // the option on the root rather than on the command
  std::vector<std::string> args;
  bool fail;
  // The complete expected error output, so an added or missing usage text fails the comparison.
  const char* err;
};

// Printed already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class UsageOnlyForUsageErrors : public Printed, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageOnlyForUsageErrors, KeepsUsageToUsageErrors) {
  const UsageCase& c = GetParam();
  (c.on_root ? root : *add).SetUsageOnlyForUsageErrors(true);
  // Must be set before Execute, since the handler reads it while running.
  fail = c.fail;
  ASSERT_FALSE(root.Execute(c.args).has_value());
  EXPECT_EQ(err, c.err);
}

// Only the two handler failures lose the usage text, and the option works from the root as well as
// from the command. The other three fail in the argument rule, the value check and the flag
// lookup, with the handler set to succeed, so their errors cannot come from it.
INSTANTIATE_TEST_SUITE_P(
    Failures, UsageOnlyForUsageErrors,
    testing::Values(UsageCase{"HandlerError", false, {"add", "a"}, true, "Error: failed to write the notes\n"},
                    UsageCase{"HandlerErrorRootOption", true, {"add", "a"}, true, "Error: failed to write the notes\n"},
                    UsageCase{"ArgumentError",
                              false,
                              {"add"},
                              false,
                              "Error: accepts 1 arg(s), received 0\nUsage:\n  app add TEXT [flags]\n\nFlags:\n  -h, "
                              "--help        help for add\n      --limit int   rows\n\n"},
                    UsageCase{
                        "FlagCheckError",
                        true,
                        {"add", "a", "--limit=-2"},
                        false,
                        "Error: invalid argument \"-2\" for \"--limit\" flag: must be at least 0\nUsage:\n  app add "
                        "TEXT [flags]\n\nFlags:\n  -h, --help        help for add\n      --limit int   rows\n\n"},
                    UsageCase{"UnknownFlag",
                              false,
                              {"add", "a", "--bogus"},
                              false,
                              "Error: unknown flag: --bogus\nUsage:\n  app add TEXT [flags]\n\nFlags:\n  -h, --help    "
                              "    help for add\n      --limit int   rows\n\n"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// A missing argument would normally keep its usage text under the first option. Silencing removes
// that too, but the "Error:" line stays.
TEST_F(Printed, SilenceUsageStillWins) {
  add->SetUsageOnlyForUsageErrors(true);
  add->SetSilenceUsage(true);
  ASSERT_FALSE(root.Execute({"add"}).has_value());
  EXPECT_EQ(err, "Error: accepts 1 arg(s), received 0\n");
}

}  // namespace
}  // namespace dral::cli
