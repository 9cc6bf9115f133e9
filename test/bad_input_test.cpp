// Hostile input, end to end: configuration files that are malformed, huge,
// deeply nested, binary or not files at all; usage databases that are
// truncated, locked, not regular files, shaped unexpectedly or crafted to
// compute without end; pipes and links where the lock file and docs pages
// belong; odd bytes in every kind of value, escape sequences in outside
// text, a password in the proxy setting; flag values out of range. Each case
// states the exact outcome (message, exit status) and that nothing on disk
// changed and nothing was sent unless the case is meant to upload.
//
// The program reaches the loopback receiver as in collect_test.cpp: through a
// CONNECT proxy named by HTTPS_PROXY, with a test authority in SSL_CERT_FILE.
// The proxy sees every connection attempt, so "nothing sent" is checked there.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "plugin-runtime/http/testing/connect_proxy.h"
#include "plugin-runtime/http/testing/receiver.h"
#include "plugin-runtime/http/testing/test_ca.h"
#include "test/support/e2e.h"

namespace {

using namespace std::string_literals;

constexpr char kOptedIn[] = "You have OPTED IN Customer Experience Improvement Program (CEIP) of Ostrel\n";
constexpr char kOptInDone[] = "Successfully opted into Customer Experience Improvement Program (CEIP)\n";
constexpr char kOptOutDone[] = "Successfully opted out of Customer Experience Improvement Program (CEIP)\n";
constexpr char kEndpoint[] = "/lb/api/collectors/dral-cli.v0/batch";

// The failures each command reports, whatever the cause.
constexpr char kStatusFailed[] = "failed to get telemetry status";
constexpr char kToggleFailed[] = "fail to toggle CEIP flag";
constexpr char kCollectConfigFailed[] = "failed to send telemetry data";
constexpr char kConnectFailed[] = "failed to connect to database";
constexpr char kSendFailed[] = "failed to send data";
constexpr char kDrainFailed[] = "failed to drain database";

std::string HostOf(std::string url) {
  url = url.substr(url.find("://") + 3);
  return url.substr(0, url.find_first_of(":/"));
}

// A YAML double-quoted scalar holding exactly `text`: control characters,
// DEL, quotes and backslashes escaped, everything else as it is.
std::string YamlQuoted(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The configuration as the emitter lays it out, so that a rewrite of it is
// predictable byte for byte.
std::string ConfigText(std::string_view opt_in, std::string_view source) {
  return "cli:\n    ceipOptIn: " + YamlQuoted(opt_in) + "\n    telemetry:\n        source: " + YamlQuoted(source) +
         "\n";
}

// Everything under a directory: regular files with their bytes, other kinds
// by kind only (reading a pipe would block). The lock files are left out:
// taking the configuration lock or a usage database's drain lock may create
// them.
using DiskState = std::map<std::string, std::string>;

DiskState ReadDiskState(const std::string& root) {
  namespace fs = std::filesystem;
  DiskState state;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (entry.path().filename() == ".dral.lock" || path.ends_with(".collect.lock")) continue;
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      state[path] = "symlink to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      state[path] = "file " + e2e::ReadFile(path);
    } else if (fs::is_directory(status)) {
      state[path] = "directory";
    } else if (fs::is_fifo(status)) {
      state[path] = "fifo";
    } else {
      state[path] = "other";
    }
  }
  return state;
}

// Names what differs; the states themselves may be megabytes.
void ExpectSameDiskState(const DiskState& before, const DiskState& after, const std::string& context) {
  for (const auto& [path, what] : before) {
    const auto it = after.find(path);
    if (it == after.end()) {
      ADD_FAILURE() << context << ": " << path << " is gone";
    } else if (it->second != what) {
      ADD_FAILURE() << context << ": " << path << " changed (" << what.size() << " -> " << it->second.size()
                    << " bytes of description)";
    }
  }
  for (const auto& [path, what] : after) {
    if (!before.contains(path)) ADD_FAILURE() << context << ": " << path << " appeared (" << what.substr(0, 80) << ")";
  }
}

using e2e::Blob;
using e2e::Text;
using e2e::UsageDb;
using Value = e2e::SqlValue;

// One receiver and proxy for the whole binary; cases count what arrives.
struct Service {
  e2e::ScratchDir dir;
  std::unique_ptr<receiver::TestCa> ca = receiver::TestCa::Create();
  receiver::Receiver receiver{ca->Issue({HostOf(LUMBROOK_PRODUCTION_URL)})};
  receiver::ConnectProxy proxy{receiver.port()};
  std::string ca_file = dir.path() + "/ca.pem";
  Service() { ca->WriteCaFile(ca_file); }
};

class BadInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new Service; }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  std::string ConfigPath() const { return home_.path() + "/.config/dral/config.yaml"; }
  std::string DbPath() const { return home_.path() + "/usage.db"; }
  void WriteConfig(const std::string& text) const { e2e::WriteFile(ConfigPath(), text); }

  e2e::Env Env() const {
    return {{"HOME", home_.path()}, {"SSL_CERT_FILE", service_->ca_file}, {"HTTPS_PROXY", service_->proxy.url()}};
  }

  // `telemetry cli-usage-analytics <args>`; the guard only stops a hang.
  e2e::Run Telemetry(std::vector<std::string> args, const e2e::Env& extra = {},
                     std::chrono::milliseconds guard = std::chrono::seconds(30)) const {
    args.insert(args.begin(), "cli-usage-analytics");
    e2e::Env env = Env();
    for (const auto& [name, value] : extra) env[name] = value;
    return e2e::RunProgram(TELEMETRY_BIN, args, env, "", guard);
  }

  // The usage text a failing command prints after its "Error:" line, taken
  // from the program itself (its layout is checked elsewhere).
  const std::string& Usage(const std::string& command) const {
    static std::map<std::string, std::string> usage;
    if (!usage.contains(command)) {
      const e2e::Run run = Telemetry({command, "--bad-input-probe"});
      const std::string first = "Error: unknown flag: --bad-input-probe\n";
      EXPECT_TRUE(run.err.starts_with(first)) << run.err;
      usage[command] = run.err.starts_with(first) ? run.err.substr(first.size()) : "";
    }
    return usage[command];
  }

  // Exit status 1, nothing on standard output, and on standard error exactly
  // the "Error:" line with `message` and the command's usage.
  void ExpectFailure(const e2e::Run& run, const std::string& command, const std::string& message,
                     const std::string& context) const {
    EXPECT_FALSE(run.timed_out) << context;
    EXPECT_EQ(run.signal, 0) << context;
    EXPECT_EQ(run.exit_code, 1) << context;
    EXPECT_EQ(run.out, "") << context;
    EXPECT_EQ(run.err, "Error: " + message + "\n" + Usage(command)) << context;
  }

  void ExpectSuccess(const e2e::Run& run, const std::string& out, const std::string& context) const {
    EXPECT_FALSE(run.timed_out) << context;
    EXPECT_EQ(run.exit_code, 0) << context << "\n" << run.err;
    EXPECT_EQ(run.out, out) << context;
    EXPECT_EQ(run.err, "") << context;
  }

  static size_t Connections() { return service_->proxy.targets().size(); }
  static std::vector<receiver::Request> Requests() { return service_->receiver.requests(); }

  // A usage database with one recorded operation.
  void RecordOneOperation(const std::string& path) const {
    UsageDb db(path);
    db.Exec("CREATE TABLE dral_cli_operations(command TEXT, exit_code INTEGER)");
    db.Exec("INSERT INTO dral_cli_operations VALUES ('dral login', 0)");
  }
  static constexpr char kOneOperation[] = R"([{"@table":"dral_cli_operations","command":"dral login","exit_code":0}])";

  static Service* service_;
  e2e::ScratchDir home_;
};

Service* BadInputTest::service_ = nullptr;

// --- configuration files ---------------------------------------------------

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
      {"100,000 nested flow mappings", valid_head + "x: " + Repeat("{a: ", 100'000) + "1" +
                                           std::string(100'000, '}') + "\n"},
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

// Something other than a regular file where the configuration file belongs
// reads as an empty configuration (a pipe is not waited on, a device not
// read); the update refuses to replace it.
TEST_F(BadInputTest, ConfigurationPathIsNoRegularFile) {
  RecordOneOperation(DbPath());
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a directory",
       [&](const std::string& path) {
         std::filesystem::create_directories(path);
         e2e::WriteFile(path + "/inside", ConfigText("true", DbPath()));
       }},
      {"a named pipe",
       [](const std::string& path) {
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"a link to /dev/zero",
       [](const std::string& path) {
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         std::filesystem::create_symlink("/dev/zero", path);
       }},
  };
  const struct {
    std::vector<std::string> args;
    const char* message;
    const char* logged;
  } commands[] = {
      {{"status"}, kStatusFailed, "[x] failed to get CEIP flag: ceipOptIn not found\n"},
      // Whether the update gives up on reading or on writing, it fails.
      {{"update", "--opt-in"}, kToggleFailed, "[x] fail to set CEIP flag: "},
      {{"collect", "-t", "20"}, kCollectConfigFailed, "[x] Failed to get CEIP flag: ceipOptIn not found\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(ConfigPath());
    c.make(ConfigPath());
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    for (const auto& command : commands) {
      const std::string context = std::string(c.name) + ", " + command.args[0];
      ExpectFailure(Telemetry(command.args, {}, std::chrono::seconds(15)), command.args[0], command.message,
                    context);
      std::vector<std::string> verbose = command.args;
      verbose.insert(verbose.end(), {"--verbose", "4"});
      const e2e::Run run = Telemetry(verbose, {}, std::chrono::seconds(15));
      EXPECT_NE(run.err.find(command.logged), std::string::npos) << context << "\n" << run.err;
    }
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
    EXPECT_EQ(Connections(), connections) << c.name;
  }
}

// Ten megabytes of configuration are read, rewritten and used like any other
// file: the update changes only the opt-in, and collect uploads.
TEST_F(BadInputTest, HugeConfigurationWorks) {
  RecordOneOperation(DbPath());
  const std::string padding = "padding: " + std::string(10 << 20, 'x') + "\n";
  WriteConfig(ConfigText("false", DbPath()) + padding);

  ExpectSuccess(Telemetry({"status"}),
                "You have OPTED OUT of Customer Experience Improvement Program (CEIP) of Ostrel\n", "status");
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

// --- values with odd bytes ---------------------------------------------------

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

  const std::string odd = home_.path() + "/us\x01" "age\x7f\t\n\xc3\xbc.db";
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

// --- usage databases ---------------------------------------------------------

// Tables of unexpected shape are uploaded value by value, whatever bytes
// their texts, blobs and column names hold; then the rows are gone.
TEST_F(BadInputTest, UnexpectedTablesAreSentAsStored) {
  const struct {
    const char* name;
    std::string create;
    std::string insert;
    std::vector<std::vector<Value>> rows;
    std::string body;
  } cases[] = {
      {"odd bytes in names, texts and blobs",
       "CREATE TABLE dral_cli_operations(\"n\x01\xff\" TEXT, \"q\"\"\" TEXT, \"tab\t\" BLOB)",
       "INSERT INTO dral_cli_operations VALUES (?, ?, ?)",
       {{Text{"a\0b\x1f"s}, Text{"\xff\xfe<&>\xe2\x80\xa8\x7f\xc3\xa9\xe2\x80x\xc0\xaf\xed\xa0\x80"s},
         Blob{"\0\xff\n"s}}},
       R"([{"@table":"dral_cli_operations","n\u0001\ufffd":"a\u0000b\u001f",)"
       R"("q\"":"\ufffd\ufffd\u003c\u0026\u003e\u2028)"
       "\x7f\xc3\xa9"
       R"(\ufffd\ufffdx\ufffd\ufffd\ufffd\ufffd\ufffd","tab\t":"AP8K"}])"},
      {"declared types that do not fit the values",
       "CREATE TABLE dral_cli_operations(at DATETIME, done BOOLEAN, n NUMERIC, \"@table\" TEXT, day DATE)",
       "INSERT INTO dral_cli_operations VALUES (?, ?, ?, ?, ?)",
       {{Blob{"\x01"}, Text{"yes"}, Text{"abc"}, Text{"spoofed"}, Text{"2024-02-31"}},
        {int64_t{1700000000}, int64_t{1}, 2.5, nullptr, Blob{""}}},
       R"([{"@table":"dral_cli_operations","at":"AQ==","day":"2024-02-31","done":"yes","n":"abc"},)"
       R"({"@table":"dral_cli_operations","at":1700000000,"day":null,"done":1,"n":2.5}])"},
      {"blobs only",
       "CREATE TABLE dral_cli_operations(b BLOB)",
       "INSERT INTO dral_cli_operations VALUES (?)",
       {{Blob{""}}, {Blob{"\0"s}}, {Blob{"\xff\xfe\xfd"}}, {Blob{"\0\0\0\0"s}}},
       R"([{"@table":"dral_cli_operations","b":null},{"@table":"dral_cli_operations","b":"AA=="},)"
       R"({"@table":"dral_cli_operations","b":"//79"},{"@table":"dral_cli_operations","b":"AAAAAA=="}])"},
      {"an unrelated table of 300 columns beside it",
       [] {
         std::string wide = "CREATE TABLE wide(c0";
         for (int i = 1; i < 300; ++i) wide += ", c" + std::to_string(i);
         return wide + "); CREATE TABLE dral_cli_operations(command TEXT)";
       }(),
       "INSERT INTO dral_cli_operations VALUES (?)",
       {{Text{"dral login"}}},
       R"([{"@table":"dral_cli_operations","command":"dral login"}])"},
      {"columns that hide every name of the row id",
       "CREATE TABLE dral_cli_operations(ROWID TEXT, Oid TEXT, _RowId_ TEXT)",
       "INSERT INTO dral_cli_operations VALUES (?, ?, ?)",
       {{Text{"a"}, Text{"b"}, Text{"c"}}, {Text{"7"}, int64_t{7}, nullptr}},  // TEXT keeps 7 as text
       // No rowid to read them by: in the order of their values.
       R"([{"@table":"dral_cli_operations","Oid":"7","ROWID":"7","_RowId_":null},)"
       R"({"@table":"dral_cli_operations","Oid":"b","ROWID":"a","_RowId_":"c"}])"},
      {"the smallest and the largest rowid",
       "CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, v TEXT)",
       "INSERT INTO dral_cli_operations VALUES (?, ?)",
       {{std::numeric_limits<int64_t>::max(), Text{"max"}}, {std::numeric_limits<int64_t>::min(), Text{"min"}}},
       R"([{"@table":"dral_cli_operations","id":-9223372036854775808,"v":"min"},)"
       R"({"@table":"dral_cli_operations","id":9223372036854775807,"v":"max"}])"},
  };
  WriteConfig(ConfigText("true", DbPath()));
  for (const auto& c : cases) {
    std::filesystem::remove(DbPath());
    {
      UsageDb db(DbPath());
      db.Exec(c.create);
      for (const auto& row : c.rows) db.Insert(c.insert, row);
    }
    const size_t before = Requests().size();
    ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", c.name);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    EXPECT_EQ(requests.back().body, c.body) << c.name;
    EXPECT_EQ(UsageDb(DbPath()).Count(), 0) << c.name;
  }
}

// Usage databases that cannot be drained: the command fails with the step's
// message, in time, sends nothing and leaves every file as it was.
TEST_F(BadInputTest, DatabasesThatCannotBeDrained) {
  std::string real_database;
  {
    const std::string scratch = home_.path() + "/real.db";
    RecordOneOperation(scratch);
    real_database = e2e::ReadFile(scratch);
    std::filesystem::remove(scratch);
  }
  ASSERT_GT(real_database.size(), 100u);

  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* message;
  } cases[] = {
      {"the first 100 bytes of a database",
       [&](const std::string& path) { e2e::WriteFile(path, real_database.substr(0, 100)); }, kConnectFailed},
      {"a text file", [](const std::string& path) { e2e::WriteFile(path, "not a database\n"); }, kConnectFailed},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       kCollectConfigFailed},
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, kConnectFailed},
      {"a dangling symbolic link",
       [](const std::string& path) { std::filesystem::create_symlink(path + ".missing", path); },
       kCollectConfigFailed},
      {"a symbolic link to itself", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
       kCollectConfigFailed},
      // A row that cannot be sent stays; here there is no other.
      {"plus infinity in a REAL column",
       [](const std::string& path) {
         UsageDb db(path);
         db.Exec("CREATE TABLE dral_cli_operations(n REAL, t TEXT)");
         db.Insert("INSERT INTO dral_cli_operations VALUES (?, ?)",
                   {std::numeric_limits<double>::infinity(), Text{"inf"}});
       },
       kSendFailed},
      {"minus infinity in a column without type",
       [](const std::string& path) {
         UsageDb db(path);
         db.Exec("CREATE TABLE dral_cli_operations(v)");
         db.Exec("INSERT INTO dral_cli_operations VALUES (-9e999)");
       },
       kSendFailed},
  };
  WriteConfig(ConfigText("true", DbPath()));
  for (const auto& c : cases) {
    std::filesystem::remove_all(DbPath());
    std::filesystem::remove(DbPath() + ".collect.lock");
    c.make(DbPath());
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    ExpectFailure(Telemetry({"collect", "-q", "-t", "1"}, {}, std::chrono::seconds(15)), "collect", c.message,
                  c.name);
    EXPECT_EQ(Connections(), connections) << c.name;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
    // The drain's lock file goes only beside a regular file.
    std::error_code no_file;
    if (!std::filesystem::is_regular_file(DbPath(), no_file)) {
      EXPECT_FALSE(e2e::Exists(DbPath() + ".collect.lock")) << c.name;
    }
  }
}

// A device named as the database: the drain refuses it before it makes its
// lock file, so nothing is created beside it, not even by root, who may
// write in /dev.
TEST_F(BadInputTest, DeviceAsTheDatabaseGetsNoLockFile) {
  const std::string lock = "/dev/null.collect.lock";
  if (e2e::Exists(lock)) GTEST_SKIP() << lock << " is there already (left by an earlier program); remove it";
  WriteConfig(ConfigText("true", "/dev/null"));
  const size_t connections = Connections();
  ExpectFailure(Telemetry({"collect", "-q"}), "collect", kConnectFailed, "quiet");
  const e2e::Run verbose = Telemetry({"collect", "--verbose", "4"});
  EXPECT_EQ(verbose.exit_code, 1);
  EXPECT_NE(verbose.err.find("[x] failed to open database: /dev/null: not a regular file\n"), std::string::npos)
      << verbose.err;
  EXPECT_EQ(Connections(), connections);
  const bool created = e2e::Exists(lock);
  EXPECT_FALSE(created);
  if (created) std::filesystem::remove(lock);
}

// An empty file is an empty database: nothing to send, nothing written.
TEST_F(BadInputTest, EmptyDatabaseFile) {
  WriteConfig(ConfigText("true", DbPath()));
  e2e::WriteFile(DbPath(), "");
  const DiskState before = ReadDiskState(home_.path());
  const size_t connections = Connections();
  ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", "empty file");
  EXPECT_EQ(Connections(), connections);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "empty file");
}

// Another process holds the database in an exclusive transaction for the
// whole run: collect gives up at its deadline without touching anything.
TEST_F(BadInputTest, DatabaseLockedByAnotherWriter) {
  WriteConfig(ConfigText("true", DbPath()));
  RecordOneOperation(DbPath());
  // Read before the lock is taken: closing any descriptor of the file drops
  // this process's locks on it.
  const DiskState before = ReadDiskState(home_.path());
  const size_t connections = Connections();
  e2e::Run run;
  {
    UsageDb writer(DbPath());
    writer.Exec("BEGIN EXCLUSIVE");
    writer.Exec("INSERT INTO dral_cli_operations VALUES ('dral pending', 0)");
    run = Telemetry({"collect", "-q", "-t", "1"}, {}, std::chrono::seconds(15));
    writer.Exec("ROLLBACK");
  }
  ExpectFailure(run, "collect", kConnectFailed, "exclusive");
  EXPECT_EQ(Connections(), connections);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "exclusive");
}

// A writer that starts its transaction while the batch is at the service
// keeps collect from deleting: the run fails and the rows stay for the next
// one. (A writer that holds its transaction from before the run keeps collect
// from sending at all: it cannot show that it could delete.)
TEST_F(BadInputTest, DatabaseReservedByAnotherWriter) {
  WriteConfig(ConfigText("true", DbPath()));
  RecordOneOperation(DbPath());
  const DiskState before = ReadDiskState(home_.path());
  const size_t requests = Requests().size();
  e2e::Run run;
  {
    UsageDb writer(DbPath());
    service_->receiver.SetHandler([&writer](const receiver::Request&) {
      writer.Exec("BEGIN IMMEDIATE");
      writer.Exec("INSERT INTO dral_cli_operations VALUES ('dral pending', 0)");
      return receiver::Reply{};
    });
    run = Telemetry({"collect", "-q", "-t", "4"}, {}, std::chrono::seconds(15));
    service_->receiver.SetHandler(receiver::Always({}));
    writer.Exec("ROLLBACK");
  }
  ExpectFailure(run, "collect", kDrainFailed, "reserved");
  ASSERT_EQ(Requests().size(), requests + 1);
  EXPECT_EQ(Requests().back().body, kOneOperation);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "reserved");

  // Held from before the run to its end: nothing is sent.
  {
    UsageDb writer(DbPath());
    writer.Exec("BEGIN IMMEDIATE");
    writer.Exec("INSERT INTO dral_cli_operations VALUES ('dral pending', 0)");
    run = Telemetry({"collect", "-q", "-t", "1"}, {}, std::chrono::seconds(15));
    writer.Exec("ROLLBACK");
  }
  ExpectFailure(run, "collect", kConnectFailed, "reserved from the start");
  EXPECT_EQ(Requests().size(), requests + 1);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "reserved from the start");
}

// --- flag values -------------------------------------------------------------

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

// --- crafted databases, pipes and links, terminal escapes, secrets ----------

// A run that must not take long: its wall time, bounded generously for a
// loaded machine.
struct Timed {
  e2e::Run run;
  std::chrono::steady_clock::duration took;
};

template <typename F>
Timed Time(F&& run) {
  const auto started = std::chrono::steady_clock::now();
  e2e::Run result = run();
  return {std::move(result), std::chrono::steady_clock::now() - started};
}

bool HasTerminalControls(const std::string& text) {
  return text.find('\x1b') != std::string::npos || text.find('\a') != std::string::npos;
}

// Generated columns make SQLite compute a whole row inside one step of the
// statement, where no deadline check runs. SQLite's own limits on the drain's
// connection end such a step (a value above a few MiB, all values of the row
// above the heap limit): the row stays in the table, skipped as one that
// cannot be sent, and the run fails. A step that stays within them but runs
// for minutes is ended by the watchdog a second after the deadline. Either
// way collect ends soon, small, with nothing sent and nothing changed.
// (Unbounded, the first case ran for 90 s and peaked at 20 GB.) The runs that
// the limits end get a deadline that no build on any machine reaches, so
// that a slow one cannot turn their outcome into the watchdog's.
TEST_F(BadInputTest, CraftedDatabasesEndSoonAndSmall) {
  const std::string huge = "length(replace(hex(zeroblob(50000000)),'0','ab'))";
  const struct {
    const char* name;
    int columns;
    std::string expression;  // of every generated column
    const char* message;     // none when the watchdog ends the run
    std::string logged;      // at --verbose 4
  } cases[] = {
      {"60 columns of 200 MB each", 60, huge, kSendFailed,
       "[x] failed to scan row: string or blob too big table=\"dral_cli_operations\" row=\"rowid 1\"\n"},
      {"8 columns of 200 MB each", 8, huge, kSendFailed,
       "[x] failed to scan row: string or blob too big table=\"dral_cli_operations\" row=\"rowid 1\"\n"},
      {"200 columns of 3.5 MB each", 200, "length(replace(hex(zeroblob(500000)),'0','ab'))", kSendFailed,
       "[x] failed to scan row: out of memory table=\"dral_cli_operations\" row=\"rowid 1\"\n"},
      // Not a limit: the statement itself fails, as for every row.
      {"a crafted error text", 1, "json_extract('{}', 'x' || char(27) || ']0;PWNED' || char(7))",
       "failed to collect data from the database",
       "[x] read query failed: JSON path error near 'x\\x1b]0;PWNED\\a' table=\"dral_cli_operations\"\n"},
      {"one value within the limits that takes minutes", 1,
       "instr(printf('%.4000000c','a'), printf('%.2000000c','a') || 'b')", nullptr, ""},
  };
  WriteConfig(ConfigText("true", DbPath()));
  for (const auto& c : cases) {
    std::filesystem::remove(DbPath());
    {
      // Columns added after the row, so that the test's own insert does not
      // compute them.
      UsageDb db(DbPath());
      db.Exec("CREATE TABLE dral_cli_operations(command TEXT)");
      db.Exec("INSERT INTO dral_cli_operations VALUES ('dral login')");
      for (int i = 0; i < c.columns; ++i) {
        db.Exec("ALTER TABLE dral_cli_operations ADD COLUMN g" + std::to_string(i) + " AS (" + c.expression + ")");
      }
    }
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();

    if (c.message) {
      // Ended by the limits in a few seconds even under the sanitizers on a
      // busy machine, far from the deadline.
      for (const bool verbose : {false, true}) {
        std::vector<std::string> args = {"collect", "-t", "600", "-q"};
        if (verbose) args.back() = "--verbose=4";
        const Timed timed = Time([&] { return Telemetry(args, {}, std::chrono::seconds(120)); });
        EXPECT_LT(timed.took, std::chrono::seconds(60)) << c.name;
        EXPECT_LT(timed.run.peak_rss_kib, 512 * 1024) << c.name;
        EXPECT_FALSE(HasTerminalControls(timed.run.err)) << c.name;
        if (!verbose) {
          ExpectFailure(timed.run, "collect", c.message, c.name);
        } else {
          EXPECT_EQ(timed.run.exit_code, 1) << c.name;
          EXPECT_NE(timed.run.err.find(c.logged), std::string::npos) << c.name << "\n" << timed.run.err;
        }
      }
    } else {
      // The watchdog ends it a second after the two-second deadline, however
      // slow the machine.
      const Timed quiet = Time([&] { return Telemetry({"collect", "-q"}); });
      EXPECT_LT(quiet.took, std::chrono::seconds(15)) << c.name;
      EXPECT_LT(quiet.run.peak_rss_kib, 512 * 1024) << c.name;
      EXPECT_EQ(quiet.run.exit_code, 1) << c.name;
      EXPECT_EQ(quiet.run.out, "") << c.name;
      EXPECT_EQ(quiet.run.err, "Error: deadline exceeded\n") << c.name;
    }
    EXPECT_EQ(Connections(), connections) << c.name;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
  }
}

// Something other than a regular file where the configuration lock belongs:
// every command that takes the lock stops at once with the lock failure
// instead of waiting on a pipe, collect too (its deadline bounds only the
// wait for another holder), and nothing is created or locked where a link
// points.
TEST_F(BadInputTest, LockPathIsNoRegularFile) {
  RecordOneOperation(DbPath());
  WriteConfig(ConfigText("true", DbPath()));
  const std::string lock = home_.path() + "/.config/dral/.dral.lock";
  const std::string theirs = home_.path() + "/theirs";
  e2e::WriteFile(theirs, "someone else's\n");
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a link to a file", [&] { std::filesystem::create_symlink(theirs, lock); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(home_.path() + "/created", lock); }},
  };
  const std::vector<std::string> commands[] = {{"collect", "-t", "2"}, {"status"}, {"update", "--opt-out"}};
  for (const auto& c : cases) {
    std::filesystem::remove(lock);
    c.make();
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    for (const auto& args : commands) {
      const std::string context = std::string(c.name) + ", " + args[0];
      const Timed timed = Time([&] { return Telemetry(args, {}, std::chrono::seconds(20)); });
      EXPECT_LT(timed.took, std::chrono::seconds(10)) << context;
      EXPECT_FALSE(timed.run.timed_out) << context;
      EXPECT_EQ(timed.run.out, "") << context;
      EXPECT_EQ(timed.run.exit_code, 2) << context;
      EXPECT_EQ(timed.run.err,
                "cannot acquire lock for dral config file, reason: open " + lock + ": not a regular file\n")
          << context;
    }
    EXPECT_EQ(Connections(), connections) << c.name;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
  }
  EXPECT_FALSE(e2e::Exists(home_.path() + "/created"));
  EXPECT_EQ(UsageDb(DbPath()).Count(), 1u);
}

// The same as a user without privileges, for whom the program also runs as a
// process that other processes of the user cannot inspect: the pipe still
// fails at once, and with the lock file in place the command works.
TEST_F(BadInputTest, LockPathIsNoRegularFileForAnUnprivilegedUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  constexpr uid_t kNobody = 65534;
  WriteConfig(ConfigText("true", DbPath()));
  const std::string lock = home_.path() + "/.config/dral/.dral.lock";
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
  const auto status = [&] {
    return e2e::RunProgram("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", TELEMETRY_BIN,
                            "cli-usage-analytics", "status"},
                           Env(), "", std::chrono::seconds(20));
  };
  const Timed timed = Time(status);
  EXPECT_LT(timed.took, std::chrono::seconds(10));
  EXPECT_EQ(timed.run.exit_code, 2);
  EXPECT_EQ(timed.run.err, "cannot acquire lock for dral config file, reason: open " + lock + ": not a regular file\n");

  std::filesystem::remove(lock);
  ExpectSuccess(status(), kOptedIn, "with the lock file made anew");
  struct stat made;
  ASSERT_EQ(::stat(lock.c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_uid, kNobody);
}

// generate-docs replaces whatever stands at a page's name with a regular
// file holding the page: a link planted there is replaced, not followed (the
// file it points to keeps its bytes, a dangling one creates nothing), and a
// pipe is replaced without being waited on.
TEST_F(BadInputTest, DocsPagesReplaceLinksAndPipes) {
  const std::string dir = home_.path() + "/docs";
  const std::string outside = home_.path() + "/outside.md";
  const std::string clean = home_.path() + "/clean";
  std::filesystem::create_directory(clean);
  const e2e::Run reference = e2e::RunProgram(TELEMETRY_BIN, {"generate-docs", "-d", clean}, Env());
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(clean)) {
    pages.push_back(entry.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  const struct {
    const char* name;
    const char* page;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a named pipe", "dral_telemetry.md", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a file", "dral.md", [&](const std::string& p) { std::filesystem::create_symlink(outside, p); }},
      {"a dangling link", "dral.md",
       [&](const std::string& p) { std::filesystem::create_symlink(home_.path() + "/created.md", p); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    e2e::WriteFile(outside, "mine\n");
    const std::string page = dir + "/" + c.page;
    c.make(page);
    const Timed timed = Time([&] {
      return e2e::RunProgram(TELEMETRY_BIN, {"generate-docs", "-d", dir}, Env(), "", std::chrono::seconds(20));
    });
    EXPECT_LT(timed.took, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(timed.run.exit_code, 0) << c.name;
    EXPECT_EQ(timed.run.out, "") << c.name;
    EXPECT_EQ(timed.run.err, "") << c.name;
    struct stat found;
    ASSERT_EQ(::lstat(page.c_str(), &found), 0) << c.name;
    EXPECT_TRUE(S_ISREG(found.st_mode)) << c.name;
    EXPECT_EQ(e2e::ReadFile(page), e2e::ReadFile(clean + "/" + c.page)) << c.name;
    EXPECT_EQ(e2e::ReadFile(outside), "mine\n") << c.name;
    EXPECT_FALSE(e2e::Exists(home_.path() + "/created.md")) << c.name;
    std::vector<std::string> written;  // the same pages, no temporary file left
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      written.push_back(entry.path().filename().string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, pages) << c.name;
  }
}

// Escape sequences in outside text reach neither standard output nor
// standard error raw: a typed flag, the configured database path, SQLite's
// error text from a trigger, and the invocation variables in help each show
// their control characters escaped.
TEST_F(BadInputTest, TerminalEscapesInOutsideText) {
  const std::string title = "\x1b]0;PWNED\a";   // retitles the terminal
  const std::string shown = "\\x1b]0;PWNED\\a";  // how it is printed instead
  const std::string missing = home_.path() + "/" + title + ".db";
  const struct {
    const char* name;
    std::function<e2e::Run()> run;
    std::string seen;  // in standard error, or in standard output for help
  } cases[] = {
      {"an unknown flag",
       [&] { return e2e::RunProgram(TELEMETRY_BIN, {"--" + title + "\x1b[2Jzz"}, Env()); },
       "Error: unknown flag: --" + shown + "\\x1b[2Jzz\n"},
      {"the database path at verbosity 4",
       [&] {
         WriteConfig(ConfigText("true", missing));
         return Telemetry({"collect", "--verbose", "4"});
       },
       "[x] Source file " + home_.path() + "/" + shown + ".db does not exist\n"},
      {"a trigger's error text",
       [&] {
         WriteConfig(ConfigText("true", DbPath()));
         std::filesystem::remove(DbPath());
         RecordOneOperation(DbPath());
         UsageDb(DbPath()).Exec("CREATE TRIGGER keep BEFORE DELETE ON dral_cli_operations BEGIN SELECT RAISE(ABORT, '" +
                                title + "\x1b[2J'); END");
         return Telemetry({"collect", "--verbose", "4"});
       },
       "[x] failed to clean data from table: " + shown + "\\x1b[2J table=\"dral_cli_operations\"\n"},
      {"the invocation variables in help",
       [&] {
         return Telemetry({"--help"}, {{"DRAL_CLI_INVOKED_GROUP", "g\x1b[2J"},
                                       {"DRAL_CLI_INVOKED_COMMAND", "x" + title},
                                       {"DRAL_CLI_COMMAND_MAPPED_FROM", "cli-usage-analytics"}});
       },
       "  dral g\\x1b[2J x" + shown + " [command]\n"},
  };
  for (const auto& c : cases) {
    const e2e::Run run = c.run();
    EXPECT_FALSE(HasTerminalControls(run.out)) << c.name;
    EXPECT_FALSE(HasTerminalControls(run.err)) << c.name;
    EXPECT_NE((run.out + run.err).find(c.seen), std::string::npos) << c.name << "\n" << run.out << run.err;
  }
  // The trigger kept the rows, after they were sent.
  EXPECT_EQ(UsageDb(DbPath()).Count(), 1u);
}

// A password in the proxy setting appears in no output, even at the highest
// verbosity, also when the setting is malformed; the upload fails and the
// rows stay.
TEST_F(BadInputTest, ProxyPasswordStaysOutOfTheOutput) {
  RecordOneOperation(DbPath());
  WriteConfig(ConfigText("true", DbPath()));
  const struct {
    const char* proxy;
    const char* cause;
  } cases[] = {
      {"ftp://alice:secret@host:9", "Unsupported proxy scheme for 'ftp://host:9'"},
      {"http://alice:secret@[::1", "Unsupported proxy syntax in 'http://[::1'"},
  };
  for (const auto& c : cases) {
    const size_t connections = Connections();
    const e2e::Run run = Telemetry({"collect", "--verbose", "9"}, {{"HTTPS_PROXY", c.proxy}});
    EXPECT_EQ(run.exit_code, 1) << c.proxy;
    EXPECT_EQ(run.out, "") << c.proxy;
    EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos) << c.proxy << "\n" << run.err;
    EXPECT_EQ((run.out + run.err).find("alice"), std::string::npos) << c.proxy;
    EXPECT_NE(run.err.find("[x] error posting http request: Post \"" LUMBROOK_PRODUCTION_URL "/lb/api/collectors/"
                           "dral-cli.v0/batch\": "s +
                           c.cause + " url="),
              std::string::npos)
        << c.proxy << "\n"
        << run.err;
    EXPECT_NE(run.err.find("Error: failed to send data\n"), std::string::npos) << c.proxy;
    EXPECT_EQ(Connections(), connections) << c.proxy;
    EXPECT_EQ(UsageDb(DbPath()).Count(), 1u) << c.proxy;
  }
}

}  // namespace
