// bad_input_fixture: what the end-to-end tests of hostile input stand on
// (bad_input_*_test.cpp). A scratch HOME per test, one loopback receiver and
// CONNECT proxy per binary (the program reaches them as in the collect
// tests: HTTPS_PROXY, and a test authority in SSL_CERT_FILE), the failures
// each command reports, and checks that a run failed with exactly its
// message and usage, that nothing on disk changed and nothing was sent (the
// proxy sees every connection attempt).
//
//   TEST_F(BadInputTest, Something) {
//     WriteConfig(ConfigText("true", DbPath()));
//     const DiskState before = ReadDiskState(home_.path());
//     ExpectFailure(Telemetry({"status"}), "status", kStatusFailed, "case");
//     ExpectSameDiskState(before, ReadDiskState(home_.path()), "case");
//     EXPECT_EQ(Connections(), 0u);
//   }
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "test/support/collect_fixture.h"
#include "test/support/e2e.h"

namespace e2e::bad_input {

// The failures each command reports, whatever the cause.
inline constexpr char kStatusFailed[] = "failed to get telemetry status";
inline constexpr char kToggleFailed[] = "fail to toggle CEIP flag";
inline constexpr char kCollectConfigFailed[] = "failed to send telemetry data";
inline constexpr char kConnectFailed[] = "failed to connect to database";
inline constexpr char kSendFailed[] = "failed to send data";
inline constexpr char kDrainFailed[] = "failed to drain database";

// A YAML double-quoted scalar holding exactly `text`: control characters,
// DEL, quotes and backslashes escaped, everything else as it is.
inline std::string YamlQuoted(std::string_view text) {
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
inline std::string ConfigText(std::string_view opt_in, std::string_view source) {
  return "cli:\n    ceipOptIn: " + YamlQuoted(opt_in) + "\n    telemetry:\n        source: " + YamlQuoted(source) +
         "\n";
}

// Everything under a directory: regular files with their bytes, other kinds
// by kind only (reading a pipe would block). The configuration's lock file
// is left out: taking the configuration lock may create it. (A drain's lock
// is on the database file itself and creates nothing.)
using DiskState = std::map<std::string, std::string>;

inline DiskState ReadDiskState(const std::string& root) {
  namespace fs = std::filesystem;
  DiskState state;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (entry.path().filename() == ".dral.lock") continue;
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
inline void ExpectSameDiskState(const DiskState& before, const DiskState& after, const std::string& context) {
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

using Value = SqlValue;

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

  std::string ConfigPath() const { return e2e::ConfigPathIn(home_.path()); }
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

  static inline Service* service_ = nullptr;  // one receiver and proxy for the binary
  e2e::ScratchDir home_;
};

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

inline bool HasTerminalControls(const std::string& text) {
  return text.find('\x1b') != std::string::npos || text.find('\a') != std::string::npos;
}

}  // namespace e2e::bad_input
