// Hostile input, end to end: values the program cannot use (a configuration
// that is no YAML, is binary or nested without end; odd bytes in the opt-in
// text, the database path or the configuration path; flag values that do not
// parse or are out of range) are refused with the command's own message and
// usage, nothing on disk changes and nothing is sent; values that are merely
// large or odd but usable (a huge configuration, positional arguments with
// any bytes) work as usual.
#include <gtest/gtest.h>

#include "test/support/bad_input_fixture.h"

namespace e2e::bad_input {
namespace {

using namespace std::string_literals;

std::string PseudoRandomBytes(size_t count) {
  std::mt19937 generator(20240501);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(generator() & 0xff);
  return bytes;
}

std::string NestedBlockMappings(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += std::string(i, ' ') + "a:\n";
  return text + std::string(levels, ' ') + "a: 1\n";
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A file that cannot be read as YAML makes every command fail with its own
// message; the cause (seen at --verbose 4) is the parser's, and the file
// stays as it was.
TEST_F(BadInputTest, UnreadableConfigurationFiles) {
  const std::string valid_head = ConfigText("true", DbPath());
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"malformed YAML", "cli:\n    ceipOptIn: [\"true\"\n    telemetry: {source: x\n"},
      {"10 MB with an error at its end", valid_head + "padding: " + std::string(10 << 20, 'x') + "\n  broken: [\n"},
      {"100,000 unclosed [", valid_head + "x: " + std::string(100'000, '[') + "\n"},
      {"100,000 nested flow mappings",
       valid_head + "x: " + Repeat("{a: ", 100'000) + "1" + std::string(100'000, '}') + "\n"},
      {"2,000 nested block mappings", valid_head + NestedBlockMappings(2'000)},
      {"a NUL byte", valid_head + "other: x\0y\n"s},
      {"invalid UTF-8", "cli:\n    ceipOptIn: \"tr\xff\xfeue\"\n"},
      {"binary garbage", "cli:\n" + PseudoRandomBytes(4096) + "\0\xff"s},
  };
  RecordOneOperation(DbPath());
  const struct {
    std::vector<std::string> args;
    const char* message;
    const char* logged;  // the level-4 line of the command, before the cause
  } commands[] = {
      {{"status"}, kStatusFailed, "[x] failed to get CEIP flag: "},
      {{"update", "--opt-in"}, kToggleFailed, "[x] fail to set CEIP flag: "},
      {{"collect", "-t", "20"}, kCollectConfigFailed, "[x] Failed to get CEIP flag: "},
  };
  for (const auto& c : cases) {
    WriteConfig(c.text);
    const DiskState before = ReadDiskState(home_.path());
    for (const auto& command : commands) {
      const std::string context = std::string(c.name) + ", " + command.args[0];
      ExpectFailure(Telemetry(command.args), command.args[0], command.message, context);

      std::vector<std::string> verbose = command.args;
      verbose.insert(verbose.end(), {"--verbose", "4"});
      const e2e::Run run = Telemetry(verbose);
      EXPECT_EQ(run.exit_code, 1) << context;
      EXPECT_NE(run.err.find(std::string(command.logged) + "failed to construct struct from config data: yaml: "),
                std::string::npos)
          << context << "\n"
          << run.err.substr(0, 2000);
    }
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
  }
  EXPECT_EQ(Connections(), 0u);
}

// Ten megabytes of configuration are read, rewritten and used like any other
// file: the update changes only the opt-in, and collect uploads.
TEST_F(BadInputTest, HugeConfigurationWorks) {
  RecordOneOperation(DbPath());
  const std::string padding = "padding: " + std::string(10 << 20, 'x') + "\n";
  WriteConfig(ConfigText("false", DbPath()) + padding);

  ExpectSuccess(Telemetry({"status"}), kOptedOut, "status");
  ExpectSuccess(Telemetry({"update", "--opt-in"}), kOptInDone, "update");
  EXPECT_TRUE(e2e::ReadFile(ConfigPath()) == ConfigText("true", DbPath()) + padding)
      << "the rewritten file differs from the original beyond the opt-in";
  ExpectSuccess(Telemetry({"status"}), kOptedIn, "status after update");

  const size_t before = Requests().size();
  ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", "collect");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().body, kOneOperation);
  EXPECT_EQ(UsageDb(DbPath()).Count(), 0);
}

// An opt-in text is compared whole: a NUL, a control character or a line
// break makes it another text. status rejects it, collect treats the user as
// not opted in, update replaces it.
TEST_F(BadInputTest, OptInTextWithOddBytes) {
  RecordOneOperation(DbPath());
  for (const std::string& value : {"true\0"s, "true\0junk"s, "\x01true"s, "true\n"s, "\xc2\x85true"s}) {
    const std::string context = "opt-in " + YamlQuoted(value);
    WriteConfig(ConfigText(value, DbPath()));
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();

    ExpectFailure(Telemetry({"status"}), "status", kStatusFailed, context);
    ExpectSuccess(Telemetry({"collect", "-t", "20"}), "", context + ", collect");
    EXPECT_EQ(Connections(), connections) << context;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), context);

    ExpectSuccess(Telemetry({"update", "--opt-in"}), kOptInDone, context + ", update");
    EXPECT_EQ(e2e::ReadFile(ConfigPath()), ConfigText("true", DbPath())) << context;
  }
}

// The database path is taken whole: a path with a NUL or a trailing line
// break names no file, even when the part before it does; a path made of
// control characters that does exist is used.
TEST_F(BadInputTest, DatabasePathWithOddBytes) {
  RecordOneOperation(DbPath());
  for (const std::string& source : {DbPath() + "\0.other"s, DbPath() + "\n", DbPath() + "\0"s}) {
    const std::string context = "source " + YamlQuoted(source);
    WriteConfig(ConfigText("true", source));
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    ExpectFailure(Telemetry({"collect", "-t", "20"}), "collect", kCollectConfigFailed, context);
    EXPECT_EQ(Connections(), connections) << context;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), context);
  }

  const std::string odd = home_.path() +
                          "/us\x01"
                          "age\x7f\t\n\xc3\xbc.db";
  RecordOneOperation(odd);
  WriteConfig(ConfigText("true", odd));
  const size_t before = Requests().size();
  ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", "odd path");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().body, kOneOperation);
  EXPECT_EQ(UsageDb(odd).Count(), 0);
  EXPECT_EQ(UsageDb(DbPath()).Count(), 1);
}

// A database name as long as SQLite can keep a rollback journal for works
// (no lock file beside it needs a longer name), and one whose wait record's
// name fits keeps its record: its temporary file's name is no longer.
TEST_F(BadInputTest, LongDatabaseNames) {
  const size_t kLongestName = 255;
  const size_t record_suffix = std::string(".collect.wait").size();
  const size_t journal_suffix = std::string("-journal").size();
  for (const size_t length : {kLongestName - journal_suffix, kLongestName - record_suffix, size_t{240}}) {
    const std::string context = std::to_string(length) + " characters";
    const std::string db = home_.path() + "/" + std::string(length - 3, 'u') + ".db";
    RecordOneOperation(db);
    WriteConfig(ConfigText("true", db));
    const size_t before = Requests().size();
    ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", context);
    ASSERT_EQ(Requests().size(), before + 1) << context;
    EXPECT_EQ(Requests().back().body, kOneOperation) << context;
    EXPECT_EQ(UsageDb(db).Count(), 0) << context;
    if (length + record_suffix > kLongestName) continue;

    // The service asks to wait: the record is kept, and the next run sends
    // nothing.
    UsageDb(db).Exec("INSERT INTO dral_cli_operations VALUES ('dral login', 0)");
    service_->receiver.SetHandler(receiver::Always({.status = 503, .headers = {{"Retry-After", "600"}}}));
    const e2e::Run refused = Telemetry({"collect", "-q", "-t", "20"});
    service_->receiver.SetHandler(receiver::Always({}));
    EXPECT_EQ(refused.exit_code, 1) << context;
    EXPECT_TRUE(e2e::Exists(db + ".collect.wait")) << context;
    const size_t asked = Requests().size();
    ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", context + ", while asked to wait");
    EXPECT_EQ(Requests().size(), asked) << context;
    EXPECT_EQ(UsageDb(db).Count(), 1) << context;
    std::filesystem::remove(db + ".collect.wait");
  }
}

// A configuration path with invalid UTF-8 and control characters is a path
// like any other.
TEST_F(BadInputTest, ConfigurationPathWithOddBytes) {
  const std::string path = home_.path() + "/conf\xff\x01\n.yaml";
  e2e::WriteFile(path, ConfigText("true", DbPath()));
  const e2e::Env env = {{"DRAL_CONFIG", path}};
  ExpectSuccess(Telemetry({"status"}, env), kOptedIn, "status");
  ExpectSuccess(Telemetry({"update", "--opt-out"}, env), kOptOutDone, "update");
  EXPECT_EQ(e2e::ReadFile(path), ConfigText("false", DbPath()));
  EXPECT_FALSE(e2e::Exists(ConfigPath()));
}

// Flag values that do not parse are refused before anything is read or sent.
TEST_F(BadInputTest, FlagValuesThatDoNotParse) {
  WriteConfig(ConfigText("true", DbPath()));
  RecordOneOperation(DbPath());
  const DiskState before = ReadDiskState(home_.path());
  const size_t connections = Connections();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"collect", "-t", "abc"}, R"(invalid argument "abc" for "-t, --timeout" flag: invalid syntax)"},
      {{"collect", "-t", ""}, R"(invalid argument "" for "-t, --timeout" flag: invalid syntax)"},
      {{"collect", "--timeout=1.5"}, R"(invalid argument "1.5" for "-t, --timeout" flag: invalid syntax)"},
      {{"collect", "-t", "\xff\x01"}, R"(invalid argument "\xff\x01" for "-t, --timeout" flag: invalid syntax)"},
      {{"collect", "--timeout", "9223372036854775808"},
       R"(invalid argument "9223372036854775808" for "-t, --timeout" flag: value out of range)"},
      {{"collect", "-t", "-9223372036854775809"},
       R"(invalid argument "-9223372036854775809" for "-t, --timeout" flag: value out of range)"},
      {{"collect", "-t"}, "flag needs an argument: 't' in -t"},
      {{"collect", "--verbose", "99999999999"},
       R"(invalid argument "99999999999" for "--verbose" flag: value out of range)"},
      {{"status", "--verbose", "99999999999"},
       R"(invalid argument "99999999999" for "--verbose" flag: value out of range)"},
      {{"update", "--opt-out", "--verbose", "-99999999999"},
       R"(invalid argument "-99999999999" for "--verbose" flag: value out of range)"},
      {{"status", "--verbose", "4\n"}, R"(invalid argument "4\n" for "--verbose" flag: invalid syntax)"},
      {{"update", "--opt-out=\xff"}, R"(invalid argument "\xff" for "--opt-out" flag: invalid syntax)"},
      {{"update", "--opt-out=yes"}, R"(invalid argument "yes" for "--opt-out" flag: invalid syntax)"},
      // The control character is escaped, the invalid byte kept as typed.
      {{"collect", "--\xff\x01"}, "unknown flag: --\xff\\x01"},
  };
  for (const auto& c : cases) {
    ExpectFailure(Telemetry(c.args), c.args[0], c.message, c.message);
  }
  EXPECT_EQ(Connections(), connections);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "flags");
}

// Timeouts beyond what a nanosecond count holds are as good as no limit;
// far in the past, the time is up before the database is touched.
TEST_F(BadInputTest, TimeoutsOutOfRange) {
  WriteConfig(ConfigText("true", DbPath()));
  for (const char* timeout : {"99999999999", "9223372036854775807"}) {
    RecordOneOperation(DbPath());
    const size_t before = Requests().size();
    ExpectSuccess(Telemetry({"collect", "-q", "--timeout", timeout}), "", timeout);
    ASSERT_EQ(Requests().size(), before + 1) << timeout;
    EXPECT_EQ(Requests().back().body, kOneOperation) << timeout;
    std::filesystem::remove(DbPath());
  }

  RecordOneOperation(DbPath());
  const DiskState before = ReadDiskState(home_.path());
  const size_t connections = Connections();
  for (const char* timeout : {"-99999999999", "-9223372036854775808", "0"}) {
    ExpectFailure(Telemetry({"collect", "-q", "--timeout", timeout}), "collect", kConnectFailed, timeout);
  }
  EXPECT_EQ(Connections(), connections);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "past deadlines");
}

// Arguments that are no flags are ignored, whatever their bytes.
TEST_F(BadInputTest, PositionalArgumentsWithOddBytes) {
  WriteConfig(ConfigText("true", DbPath()));
  ExpectSuccess(Telemetry({"status", "\xff\x01", "\n"}), kOptedIn, "status");
}

}  // namespace
}  // namespace e2e::bad_input
