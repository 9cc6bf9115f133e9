/*
 * Checks the logger from its public calls down to the bytes that reach standard output, standard
 * error and the log file. Most tests derive from LogTest, which points the process-wide writer at
 * two strings, so a test logs through V, NewLogger or the module functions and then compares those
 * strings. Tables drive the entry text and the environment threshold, one row per test. The Fatal
 * and styled-output tests need real streams and a process that ends, so they run in child
 * processes without the fixture. Header and Sprintf are called directly. Because the writer, the
 * default logger and the file level limit are shared by the whole process, a test that changes
 * them must put them back.
 */
#include "plugin-runtime/log/log.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/component/styling.h"
#include "plugin-runtime/log/internal/file_level.h"
#include "plugin-runtime/log/internal/header.h"
#include "plugin-runtime/log/writer.h"

namespace dral::logging {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Routes the shared writer into strings and restores everything the tests
// change: streams, quiet mode, timestamps, the default verbosity and the
// environment variable.
class LogTest : public ::testing::Test {
 protected:
  // The default logger was made at program start, before level_ cleared the variable, so it may
  // hold a threshold from the surrounding environment. SetVerbosity replaces that with 3; without
  // it the results would depend on the shell that runs the tests.
  void SetUp() override {
    DefaultWriter().SetStdout([this](std::string_view s) { out_ += s; });
    DefaultWriter().SetStderr([this](std::string_view s) { err_ += s; });
    SetVerbosity(defaultLogThreshold);
  }
  void TearDown() override {
    // The sinks hold `this`, and the shared writer outlives the fixture. They are dropped here so
    // that a later line does not write into destroyed strings.
    DefaultWriter().SetStdout(nullptr);
    DefaultWriter().SetStderr(nullptr);
    DefaultWriter().QuietMode(false);
    DefaultWriter().ShowTimestamp(false);
    SetVerbosity(defaultLogThreshold);
    // The file limit only grows, so going back to verbosity 3 does not undo a test that called
    // SetVerbosity(6); the limit needs its own reset.
    internal::ResetMaxLogFileLevelForTesting();
  }

  std::string out_;
  std::string err_;
  base::testing::ScopedEnv level_{"DRAL_CLI_LOG_LEVEL", nullptr};  // unset; put back afterwards
};

// --- Entry text ------------------------------------------------------------

struct EntryCase {
  const char* name;
  // Holds the logging call instead of its result, because the rows are built before SetUp has
  // installed the sinks.
  std::function<void()> log;
  std::string err;  // what reaches standard error
  std::string out = "";
};

class EntryTextTest : public LogTest, public ::testing::WithParamInterface<EntryCase> {};

// Both streams are compared for each row, so a line sent to the wrong stream fails even when its
// text is right.
TEST_P(EntryTextTest, WritesTheExpectedLine) {
  GetParam().log();
  EXPECT_EQ(err_, GetParam().err);
  EXPECT_EQ(out_, GetParam().out);
}

// At namespace scope, so the captureless lambdas in the table can use it.
const errors::Error kBoom("boom");

// In a full line the name comes first in brackets, then the indicator that Print puts before the
// message, then ": " and the error, then the pairs. The last argument turns each row's name into
// part of the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, EntryTextTest,
    ::testing::Values(
        EntryCase{"InfoOnNamedLogger", [] { V(0).WithName("database_drainer").Info("draining database..."); },
                  "[database_drainer] [i] draining database...\n"},
        EntryCase{"ErrorWithPair",
                  [] {
                    V(0).Error(kBoom, "failed to clean data from table", {"table", "t"});
                  },
                  "[x] failed to clean data from table: boom table=\"t\"\n"},
        EntryCase{"AbsentErrorHasNoColon", [] { V(0).Error(std::nullopt, "no cause"); }, "[x] no cause\n"},
        EntryCase{"EmptyOptionalIsAbsent", [] { V(0).Error(std::optional<errors::Error>(), "no cause"); },
                  "[x] no cause\n"},
        EntryCase{"ErrorWithEmptyMessage", [] { V(0).Error(kBoom, ""); }, "[x] : boom\n"},
        EntryCase{"OutputWithErrorAndEmptyMessage", [] { V(0).Print("", kBoom, "OUTPUT"); }, "", "boom\n"},
        EntryCase{"Infof", [] { V(0).Infof("Status Code: %d", 200); }, "[i] Status Code: 200\n"},
        EntryCase{"OutputfGoesToStdoutBare", [] { V(0).Outputf("%s", "plain <text>"); }, "", "plain <text>\n"},
        EntryCase{"EmptyOutputIsOneLineBreak", [] { V(0).Outputf(""); }, "", "\n"},
        EntryCase{"Warning", [] { V(0).Warning("careful"); }, "[!] careful\n"},
        EntryCase{"Warningf", [] { V(0).Warningf("%q", "a\"b"); }, "[!] \"a\\\"b\"\n"},
        EntryCase{"Success",
                  [] {
                    V(0).Success("done", {"n", 2});
                  },
                  "[ok] done n=2\n"},
        EntryCase{"Successf", [] { V(0).Successf("%d%%", 100); }, "[ok] 100%\n"},
        EntryCase{"Errorf", [] { V(0).Errorf("failed: %v", kBoom); }, "[x] failed: boom\n"},
        EntryCase{"UnknownTypeHasNoIndicator", [] { V(0).Print("m", std::nullopt, "info"); }, "m\n"},
        EntryCase{"DirectiveInPlainMessageIsLiteral", [] { V(0).Info("100%d done"); }, "[i] 100%d done\n"},
        EntryCase{"TrailingLineBreakNotDoubled", [] { V(0).Info("line\n"); }, "[i] line\n"},
        EntryCase{"ValuesAreCompactJsonWithHtmlEscapes",
                  [] {
                    // Text is quoted, while numbers, booleans and null are bare. Arrays and
                    // objects are written without blanks, which keeps each value one unbroken word
                    // here.
                    V(0).Info("m", {"s", "<a&b>", "i", -3, "f", 1.5, "b", true, "n", nullptr, "list",
                                    json::Array{1, "x"}, "map", json::Object{{"k", 1}}});
                  },
                  "[i] m s=\"\\u003ca\\u0026b\\u003e\" i=-3 f=1.5 b=true n=null list=[1,\"x\"] map={\"k\":1}\n"},
        EntryCase{"ErrorAsValueIsItsMessage",
                  [] {
                    // As an ordinary value an error becomes its message as JSON text, and an
                    // absent one becomes null. Only the key "error" gets the ": boom" form.
                    V(0).Info("m", {"cause", kBoom, "none", std::nullopt});
                  },
                  "[i] m cause=\"boom\" none=null\n"},
        EntryCase{"WithValuesKeyKeepsFirstPlaceTakesLastValue",
                  [] {
                    // The logger's values precede the call's pairs, so the list is a=1, b=2, c=3,
                    // a=4. The second "a" replaces the value at the first one's place, giving a=4
                    // b=2 c=3.
                    V(0).WithValues({"a", 1, "b", 2}).Info("m", {"c", 3, "a", 4});
                  },
                  "[i] m a=4 b=2 c=3\n"},
        EntryCase{"PairsMayStraddleValuesAndCall", [] { V(0).WithValues({"a"}).Info("m", {1}); }, "[i] m a=1\n"},
        EntryCase{"ErrorFromPairs",
                  [] {
                    // The error argument joins the list under the key "error" too, so a caller's
                    // own "error" pair prints in the same place after the message.
                    V(0).Info("m", {"error", kBoom});
                  },
                  "[i] m: boom\n"},
        EntryCase{"CallMessageWinsOverPairMessage",
                  [] {
                    // The call's message is added as "msg" after the pairs, so as the last value
                    // for that key it replaces "fake".
                    V(0).Info("real", {"msg", "fake"});
                  },
                  "[i] real\n"},
        // The caller's name and message go out as they are, styling
        // included. Errors and values, what a call reports from outside,
        // cannot drive the terminal: C0 controls other than line break and
        // tab, and C1 controls, are escaped.
        EntryCase{"ControlCharactersEscapedInErrorsAndValuesOnly",
                  [] {
                    V(0).WithName("\x1b[4mn\x1b[0m")
                        .Error(errors::Error("near \"\x1b]0;PWNED\a\""), "\x1b[1mfailed\x1b[0m\tx",
                               {"v",
                                "\xc2\x9b"
                                "2J\x01"});
                  },
                  "[\x1b[4mn\x1b[0m] [x] \x1b[1mfailed\x1b[0m\tx: near \"\\x1b]0;PWNED\\a\" v=\"\\u009b2J\\u0001\"\n"},
        EntryCase{"StyledOutputfUnchanged",
                  [] { V(0).Outputf("%s and %s\n", component::Colorizer(true).Bold("bold"), "\a"); }, "",
                  "\x1b[1mbold\x1b[0m and \a\n"},
        EntryCase{"ControlCharactersEscapedInWarnings",
                  [] {
                    // The warning quotes the bad value, so outside text reaches the terminal by
                    // this path as well and has to be escaped there.
                    V(0).Info("m", {"msg", errors::Error("e\x1b[2J")});
                  },
                  "WARNING: the msg value is not of type string: e\\x1b[2J"},
        // Malformed entries: the warning alone (no line break), then an empty
        // entry text.
        EntryCase{"OddPairs", [] { V(0).Info("m", {"lonely"}); }, "log entry cannot have odd number off keyAndValues"},
        EntryCase{"KeyNotText",
                  [] {
                    V(0).Info("m", {5, "x"});
                  },
                  "WARNING: key is not a string: 5"},
        EntryCase{"KeyIsError",
                  [] {
                    V(0).Info("m", {kBoom, "x"});
                  },
                  "WARNING: key is not a string: boom"},
        EntryCase{"MsgNotText",
                  [] {
                    // The type is checked even though the call's own message would replace this
                    // value afterwards.
                    V(0).Info("m", {"msg", 7});
                  },
                  "WARNING: the msg value is not of type string: 7"},
        EntryCase{"ErrorNotError",
                  [] {
                    V(0).Info("m", {"error", "text"});
                  },
                  "WARNING: the error value is not of type error: text"},
        EntryCase{"ErrorAbsent",
                  [] {
                    // An absent error is fine as the argument of Error, but under the key "error"
                    // it counts as a value of the wrong type.
                    V(0).Info("m", {"error", std::nullopt});
                  },
                  "WARNING: the error value is not of type error: null"},
        EntryCase{"BadKeyBeforeBadValueIsReported",
                  [] {
                    // Keys are checked before values are encoded: the infinite value comes first
                    // in the list, yet the bad key 1 is what gets reported.
                    V(0).Info("m", {"f", INFINITY, 1, 2});
                  },
                  "WARNING: key is not a string: 1"},
        EntryCase{"OverwrittenBadValueIsNotEncoded",
                  [] {
                    // Duplicate keys are merged before encoding, so the infinite value is gone by
                    // the time the encoder would reject it.
                    V(0).Info("m", {"f", INFINITY, "f", 2});
                  },
                  "[i] m f=2\n"},
        EntryCase{"UnencodableValue",
                  [] {
                    V(0).Info("m", {"f", INFINITY});
                  },
                  "Failed to marshal +Inf: json: unsupported value: +Inf"},
        EntryCase{"UnencodableNested",
                  [] {
                    // The report names the whole value first, [NaN], and then the element that
                    // could not be encoded.
                    V(0).Info("m", {"l", json::Array{NAN}});
                  },
                  "Failed to marshal [NaN]: json: unsupported value: NaN"}),
    [](const auto& p) { return std::string(p.param.name); });

// The module function logs through the default logger itself, whose level is 0, so it shows at any
// threshold from 0 up.
TEST_F(LogTest, ModuleErrorUsesTheDefaultLogger) {
  Error(kBoom, "failed", {"k", "v"});
  EXPECT_EQ(err_, "[x] failed: boom k=\"v\"\n");
}

// On a malformed list Print writes twice: the warning with an empty header, then the real header
// with an empty text. Both carry the logger's enabled state, so at level 4 against threshold 3
// neither appears.
TEST_F(LogTest, MalformedEntryWarningFollowsTheThresholdAndTheHeaderStillGoesOut) {
  DefaultWriter().ShowTimestamp(true);
  V(0).Info("m", {"lonely"});
  // The warning line carries no header; the entry line is the header alone.
  EXPECT_THAT(err_, MatchesRegex("log entry cannot have odd number off keyAndValues"
                                 "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[-+][0-9]{2}:[0-9]{2}) "));
  err_.clear();
  V(4).Info("m", {"lonely"});
  EXPECT_EQ(err_, "");
}

// --- Names and values are per copy --------------------------------------------

TEST_F(LogTest, CopiesNeverChangeTheirSource) {
  // Each derived logger is used after further copies were made from it. The discarded WithValues
  // copy would show up as j=2 on the "z" line if the value list were changed in place.
  const LoggerImpl base = V(0);
  const LoggerImpl a = base.WithName("a");
  const LoggerImpl ab = a.WithName("b");
  const LoggerImpl with_values = a.WithValues({"k", 1});
  (void)with_values.WithValues({"j", 2});
  // An empty name on a logger without one leaves the prefix empty, so no "[] " is printed.
  base.WithName("").Info("unnamed");
  a.Info("x");
  ab.Info("y");
  with_values.Info("z");
  a.Clone().Info("clone");
  EXPECT_EQ(err_, "[i] unnamed\n[a] [i] x\n[a/b] [i] y\n[a] [i] z k=1\n[a] [i] clone\n");
}

// --- Thresholds ------------------------------------------------------------------

TEST_F(LogTest, DefaultThresholdAdmitsLevelsUpToThree) {
  // The threshold itself is included: 3 >= 3 shows the line, 3 >= 4 fails.
  V(3).Info("shown");
  V(4).Error(kBoom, "hidden");
  EXPECT_EQ(err_, "[i] shown\n");
}

// SetVerbosity gives the default logger a new holder instead of writing into the old one. So
// `before` still points at a holder with 3 and stays hidden at level 6, `independent` has a holder
// of its own, and only copies taken afterwards see 6.
TEST_F(LogTest, SetVerbosityAffectsOnlyLaterCopiesOfTheDefaultLogger) {
  const LoggerImpl before = V(6);
  const LoggerImpl independent = NewLogger().V(6);
  SetVerbosity(6);
  before.Info("before");
  independent.Info("independent");
  V(6).Info("after");
  V(7).Info("too verbose");
  EXPECT_EQ(err_, "[i] after\n");
}

TEST_F(LogTest, SetThresholdReplacesOnlyTheReceiversHolder) {
  LoggerImpl logger = NewLogger().V(5);
  // Shares the holder with 3 at this point. Replacing the holder in `logger` leaves this copy at 3
  // >= 5, which is false.
  const LoggerImpl earlier = logger;
  logger.SetThreshold(std::make_shared<int32_t>(5));
  logger.Info("now shown");
  earlier.Info("still hidden");
  logger.SetThreshold(nullptr);  // no holder: every level enabled
  EXPECT_TRUE(logger.V(1000).Enabled());
  EXPECT_FALSE(earlier.Enabled());
  EXPECT_EQ(err_, "[i] now shown\n");
}

// The counterpart of replacing a holder: writing into it reaches every copy that shares it. The
// copy has level 2, so it is off at 0 and on once the holder reads 2.
TEST_F(LogTest, CopiesShareTheThresholdHolder) {
  auto holder = std::make_shared<int32_t>(0);
  LoggerImpl logger;
  logger.SetThreshold(holder);
  const LoggerImpl copy = logger.WithName("n").V(2);
  EXPECT_FALSE(copy.Enabled());
  *holder = 2;
  EXPECT_TRUE(copy.Enabled());
}

struct EnvCase {
  const char* value;
  // The highest level that a logger made under `value` still admits.
  int32_t threshold;
  bool complains;
};

class ThresholdFromEnvironment : public LogTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(ThresholdFromEnvironment, ReadsDralCliLogLevel) {
  // NewLogger reads the variable once, when it makes the holder, so the variable must be set
  // before that call.
  level_.Set("DRAL_CLI_LOG_LEVEL", GetParam().value);
  ::testing::internal::CaptureStderr();
  // The complaint goes straight to the process's standard error and not through the shared writer,
  // so it has to be captured around this call; err_ would stay empty.
  const LoggerImpl logger = NewLogger();
  const std::string complaint = ::testing::internal::GetCapturedStderr();
  const int32_t t = GetParam().threshold;
  EXPECT_TRUE(logger.V(t).Enabled());
  // At the largest int32_t there is no higher level to try, and t + 1 would overflow.
  if (t < std::numeric_limits<int32_t>::max()) {
    EXPECT_FALSE(logger.V(t + 1).Enabled());
  }
  if (GetParam().complains) {
    EXPECT_EQ(complaint, "invalid value " + errors::Quote(GetParam().value) + " for DRAL_CLI_LOG_LEVEL\n");
  } else {
    EXPECT_EQ(complaint, "");
  }
}

// An empty variable counts as unset and means 3 without a complaint. 4294967295 still fits 32
// unsigned bits and is capped at the int32_t maximum, while 4294967296 does not fit and is
// refused. Leading zeros are plain decimal, so "007" is 7. "5 " is refused because parsing stops
// before the end of the text.
INSTANTIATE_TEST_SUITE_P(Values, ThresholdFromEnvironment,
                         ::testing::Values(EnvCase{"", 3, false}, EnvCase{"5", 5, false}, EnvCase{"0", 0, false},
                                           EnvCase{"007", 7, false},
                                           EnvCase{"4294967295", std::numeric_limits<int32_t>::max(), false},
                                           EnvCase{"abc", 3, true}, EnvCase{"-1", 3, true}, EnvCase{"+5", 3, true},
                                           EnvCase{" 5", 3, true}, EnvCase{"5 ", 3, true},
                                           EnvCase{"4294967296", 3, true}, EnvCase{"a\nb", 3, true}));

TEST_F(LogTest, UnsetVariableMeansThree) {
  const LoggerImpl logger = NewLogger();
  EXPECT_TRUE(logger.V(3).Enabled());
  EXPECT_FALSE(logger.V(4).Enabled());
}

// --- Terminal routing ---------------------------------------------------------

TEST_F(LogTest, QuietModeSilencesTheTerminal) {
  // Covers each route to the terminal: a message line, bare output, the warning for a malformed
  // list and the module function.
  QuietMode(true);
  V(0).Info("i");
  V(0).Outputf("o");
  V(0).Info("m", {"odd"});
  Error(kBoom, "e");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "");
}

TEST_F(LogTest, TimestampsOnlyOnNonOutputLines) {
  DefaultWriter().ShowTimestamp(true);
  // Accepts "Z" or an offset because the test runs in whatever time zone the machine has.
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[-+][0-9]{2}:[0-9]{2}) ";
  // The unary plus turns each lambda into a plain function pointer; as separate closure types they
  // could not share one braced list.
  for (const auto& log : {+[] { V(0).Info("m"); }, +[] { V(0).Warning("m"); }, +[] { V(0).Error(kBoom, "m"); },
                          +[] { V(0).Success("m"); }}) {
    err_.clear();
    log();
    EXPECT_THAT(err_, MatchesRegex(stamp + "\\[[a-z!]+\\] m(: boom)?\n"));
  }
  V(0).Outputf("plain");
  EXPECT_EQ(out_, "plain\n");
}

TEST(LogTypeIndicator, KnownTypesOnlyAndCaseSensitive) {
  EXPECT_EQ(GetLogTypeIndicator("INFO"), "[i] ");
  EXPECT_EQ(GetLogTypeIndicator("WARN"), "[!] ");
  EXPECT_EQ(GetLogTypeIndicator("ERROR"), "[x] ");
  EXPECT_EQ(GetLogTypeIndicator("SUCCESS"), "[ok] ");
  // OUTPUT has no indicator, which is what lets Outputf text go out bare.
  EXPECT_EQ(GetLogTypeIndicator("OUTPUT"), "");
  EXPECT_EQ(GetLogTypeIndicator("Info"), "");
  EXPECT_EQ(GetLogTypeIndicator("WARNING"), "");
}

// --- Fatal ------------------------------------------------------------------------

TEST(FatalDeathTest, MethodLogsThenExitsWithOne) {
  // EXPECT_EXIT runs the statement in a child process and matches the child's real standard error.
  // With LogTest's sinks in place the line would end up in a string and the match would fail.
  EXPECT_EXIT(V(0).Fatal(errors::Error("boom"), "unable to instantiate plugin"), ::testing::ExitedWithCode(1),
              HasSubstr("[x] unable to instantiate plugin: boom\n"));
}

// With threshold -1 even level 0 is off, so Print returns before building the line, but Fatal must
// still end the process. The change is made inside the child and does not reach the other tests.
TEST(FatalDeathTest, ModuleFunctionExitsWithOneEvenWhenTheLineIsHidden) {
  EXPECT_EXIT(
      {
        SetVerbosity(-1);
        Fatal(errors::Error("boom"), "hidden");
      },
      ::testing::ExitedWithCode(1), ::testing::Not(HasSubstr("hidden")));
}

// "pending" is still in the C library's buffer when Fatal is called, so it reaches the file only
// if the buffer is flushed before the process ends. The expected text also shows that the writer's
// output keeps its order with earlier stdio output.
TEST(FatalDeathTest, FlushesStandardOutputFirst) {
  const base::testing::ScratchDir dir;
  const std::string path = dir.path() + "/stdout";
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::abort();
        std::fputs("pending", stdout);  // fully buffered into a file
        V(0).Outputf(" line");
        V(0).Fatal(std::nullopt, "stop");
      },
      ::testing::ExitedWithCode(1), HasSubstr("[x] stop\n"));
  EXPECT_EQ(base::testing::ReadFile(path), "pending line\n");
}

// --- Styled output on a terminal -------------------------------------------------
//
// The test binary starts itself again with standard output and standard error
// on a pseudo-terminal, so that the process's colouriser styles. The probe
// logs styled text and an error holding an escape sequence, to the terminal
// and to a log file; the parent reads both.

TEST(StyledOutputProbe, Logs) {
  // The variable doubles as the switch and the log path. In an ordinary run it is unset and the
  // probe skips itself.
  const char* log_file = std::getenv("STYLED_OUTPUT_PROBE_LOG");
  if (log_file == nullptr) GTEST_SKIP() << "only run as a child of StyledOutputOnATerminal";
  // Status 3 tells the parent that styling was off, which would otherwise look like a plain text
  // mismatch.
  if (!component::NewColorizer().Styling()) std::_Exit(3);
  DefaultWriter().SetFile(log_file);
  V(0).Outputf("%s\n", component::Bold("bold"));
  // One line with both kinds of text: the styled message must stay raw, the escape sequence in the
  // error must not.
  V(0).Error(errors::Error("near \x1b]0;PWNED\a"), component::Bold("failed"));
  std::_Exit(0);  // no gtest report on the terminal
}

TEST(StyledOutputOnATerminal, EscapeSequencesOfTheCallerGoOutRawAndOutsideTextEscaped) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const base::testing::ScratchDir dir;
  const std::string log_file = dir.path() + "/styled.log";

  // Resolved by the child at execve, where it still names this same test binary. The filter keeps
  // the child from running any other test, including this one.
  std::string self = "/proc/self/exe", filter = "--gtest_filter=StyledOutputProbe.Logs";
  std::string env_log = "STYLED_OUTPUT_PROBE_LOG=" + log_file, term = "TERM=xterm";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // The probe gets just these two variables, so nothing in the surrounding environment can change
  // its styling, threshold or time zone.
  char* envp[] = {env_log.data(), term.data(), nullptr};
  // The strings and arrays are all built before the fork, so the child only redirects its streams
  // and starts the program. Status 127 means that the start failed.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: the probe did not style on the terminal";

  // The child has ended and wrote far less than the terminal buffers: all of
  // it is there to read, and nothing more comes.
  ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
  std::string terminal;
  char buffer[4096];
  // The parent still holds the slave side open, so a blocking read would wait for more once the
  // output is used up. In non-blocking mode it returns -1 instead, which ends the loop.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, size_t(n));
  ::close(slave);
  ::close(master);
  const std::string file = base::testing::ReadFile(log_file);

  // After the test framework's own lines; the terminal turns each line
  // break into CR LF.
  EXPECT_THAT(terminal, ::testing::EndsWith("\n\x1b[1mbold\x1b[0m\r\n"
                                            "[x] \x1b[1mfailed\x1b[0m: near \\x1b]0;PWNED\\a\r\n"));
  // In the file both lines start with a timestamp, the Outputf line included, and end in a bare
  // line break because no terminal translates it.
  EXPECT_THAT(file, MatchesRegex("[^ ]+ \x1b\\[1mbold\x1b\\[0m\n"
                                 "[^ ]+ \\[x\\] \x1b\\[1mfailed\x1b\\[0m: near \\\\x1b\\]0;PWNED\\\\a\n"));
}

// --- Header ----------------------------------------------------------------------

// Sets TZ for one test and restores it; the C library reads it again each
// time.
class TimeZone {
 public:
  // The member has already set TZ when the body runs, so tzset picks up the new zone.
  explicit TimeZone(const char* zone) : zone_("TZ", zone) { ::tzset(); }

 private:
  // Members are destroyed in reverse order of declaration, so this one must stay declared before
  // zone_. Swapped, it would reread TZ while the test's zone was still set, and later tests would
  // keep that zone.
  struct Reread {
    ~Reread() { ::tzset(); }
  } reread_;  // destroyed after zone_ has put TZ back
  base::testing::ScopedEnv zone_;
};

TEST(Header, Rfc3339LocalTimeToTheSecond) {
  const std::time_t when = 1740820830;  // 2025-03-01T09:20:30Z
  const auto where = std::source_location::current();
  // In a POSIX TZ value the sign counts westwards: "CET-1" is one hour ahead of UTC, and "EST5"
  // five behind. The half-hour zones check the minutes on both sides: 09:20:30 plus 5:30 is
  // 14:50:30, and minus 3:30 is 05:50:30.
  struct {
    const char* zone;
    const char* header;
  } cases[] = {
      {"UTC0", "2025-03-01T09:20:30Z "},         {"CET-1", "2025-03-01T10:20:30+01:00 "},
      {"EST5", "2025-03-01T04:20:30-05:00 "},    {"IST-5:30", "2025-03-01T14:50:30+05:30 "},
      {"NST3:30", "2025-03-01T05:50:30-03:30 "},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.zone);
    EXPECT_EQ(internal::Header(false, 0, where, when), c.header) << c.zone;
  }
}

TEST(Header, CallSiteWhenShowCallerIsOn) {
  TimeZone zone("UTC0");
  const auto where = std::source_location::current();
  // Taken from the captured location, so the test holds when code above it moves.
  const std::string line = std::to_string(where.line());
  EXPECT_EQ(internal::Header(true, 0, where, 0), "1970-01-01T00:00:00Z [log_test.cpp:" + line + "] ");
  EXPECT_EQ(internal::Header(true, 2, where, 0), "1970-01-01T00:00:00Z [???:1] ");
}

// --- Formatting -----------------------------------------------------------------

TEST(Sprintf, Directives) {
  EXPECT_EQ(Sprintf("%s=%d", "n", 42), "n=42");
  // %v takes any of these types; an error gives its message and an absent value gives null.
  EXPECT_EQ(Sprintf("%v|%v|%v|%v", kBoom, 1.5, true, std::nullopt), "boom|1.5|true|null");
  EXPECT_EQ(Sprintf("%q", "tab\there"), "\"tab\\there\"");
  EXPECT_EQ(Sprintf("%q", kBoom), "\"boom\"");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%d %d", 1), "1 %d");    // missing argument stays a directive
  EXPECT_EQ(Sprintf("%x %s", "a"), "%x a");  // unknown directive consumes nothing
  EXPECT_EQ(Sprintf("end%"), "end%");
  EXPECT_EQ(Sprintf("%d", -std::numeric_limits<int64_t>::max()), "-9223372036854775807");
  // Formatting is more lenient than logging pairs: an infinite element prints as +Inf here, while
  // as a pair value it makes the entry fail.
  EXPECT_EQ(Sprintf("%v", json::Array{"a", INFINITY}), "[\"a\",+Inf]");
  EXPECT_EQ(Sprintf("%s", std::string("x")), "x");
  // Arguments left over after the last directive are dropped without a trace in the text.
  EXPECT_EQ(Sprintf("%s", "a", "extra"), "a");
}

}  // namespace
}  // namespace dral::logging
