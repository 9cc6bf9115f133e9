// Hostile input, end to end: configuration files that are malformed, huge,
// deeply nested, binary or not files at all; usage databases that are
// truncated, locked, not regular files or shaped unexpectedly; odd bytes in
// every kind of value; flag values out of range. Each case states the exact
// outcome (message, exit status) and that nothing on disk changed and nothing
// was sent unless the case is meant to upload.
//
// The program reaches the loopback receiver as in collect_test.cpp: through a
// CONNECT proxy named by HTTPS_PROXY, with a test authority in SSL_CERT_FILE.
// The proxy sees every connection attempt, so "nothing sent" is checked there.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "test/receiver/connect_proxy.h"
#include "test/receiver/receiver.h"
#include "test/receiver/test_ca.h"
#include "test/support/process.h"
#include "test/support/scratch.h"
#include "test/support/usage_db.h"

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
      {"columns that hide every name of the row id",
       "CREATE TABLE dral_cli_operations(ROWID TEXT, Oid TEXT, _RowId_ TEXT)",
       "INSERT INTO dral_cli_operations VALUES (?, ?, ?)",
       {{Text{"a"}, Text{"b"}, Text{"c"}}, {Text{"7"}, int64_t{7}, nullptr}},  // TEXT keeps 7 as text
       R"([{"@table":"dral_cli_operations","Oid":"b","ROWID":"a","_RowId_":"c"},)"
       R"({"@table":"dral_cli_operations","Oid":"7","ROWID":"7","_RowId_":null}])"},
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
      {"plus infinity in a REAL column",
       [](const std::string& path) {
         UsageDb db(path);
         db.Exec("CREATE TABLE dral_cli_operations(n REAL, t TEXT)");
         db.Insert("INSERT INTO dral_cli_operations VALUES (?, ?)", {1.0, Text{"before"}});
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
    c.make(DbPath());
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    ExpectFailure(Telemetry({"collect", "-q", "-t", "1"}, {}, std::chrono::seconds(15)), "collect", c.message,
                  c.name);
    EXPECT_EQ(Connections(), connections) << c.name;
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
  }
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

// A writer in the middle of its transaction lets collect read and upload,
// but not delete: the run fails and the rows stay for the next one.
TEST_F(BadInputTest, DatabaseReservedByAnotherWriter) {
  WriteConfig(ConfigText("true", DbPath()));
  RecordOneOperation(DbPath());
  const DiskState before = ReadDiskState(home_.path());
  const size_t requests = Requests().size();
  e2e::Run run;
  {
    UsageDb writer(DbPath());
    writer.Exec("BEGIN IMMEDIATE");
    writer.Exec("INSERT INTO dral_cli_operations VALUES ('dral pending', 0)");
    run = Telemetry({"collect", "-q", "-t", "4"}, {}, std::chrono::seconds(15));
    writer.Exec("ROLLBACK");
  }
  ExpectFailure(run, "collect", kDrainFailed, "reserved");
  ASSERT_EQ(Requests().size(), requests + 1);
  EXPECT_EQ(Requests().back().body, kOneOperation);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "reserved");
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
      {{"collect", "--\xff\x01"}, "unknown flag: --\xff\x01"},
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
