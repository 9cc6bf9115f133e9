// End-to-end: the network stack (libcurl and the TLS, HTTP/2, Kerberos and
// LDAP libraries behind it) is loaded only by a collect that sends. The
// dynamic loader itself reports every library it loads (LD_DEBUG=files).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test/support/collect_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Shared libraries of networking and TLS, by the start of their file names.
const char* const kNetworkLibraries[] = {
    "libcurl", "libssl.", "libcrypto.", "libgnutls",  "libnettle", "libhogweed", "libnghttp",
    "libssh",  "librtmp", "libpsl",     "libidn2",    "libgssapi", "libkrb5",    "libk5crypto",
    "libldap", "liblber", "libsasl2",   "libp11-kit", "libtasn1",
};

// The file names of the libraries the loader reported loading.
std::set<std::string> LoadedLibraries(const std::string& loader_report) {
  // Matches loader lines such as "file=libssl.so.3 [0];  needed by ...". The capture stops at the
  // first space, so the bracketed namespace number stays out of the name. Being static, the
  // pattern is compiled once for all calls.
  static const std::regex kFileLine(R"(\bfile=(\S+) )");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(loader_report.begin(), loader_report.end(), kFileLine);
       it != std::sregex_iterator(); ++it) {
    // The loader may name a library bare or by its full path; keeping only the last component
    // turns "/usr/lib/libssl.so.3" into "libssl.so.3". The set then folds the several lines about
    // one library into one entry.
    names.insert(std::filesystem::path((*it)[1].str()).filename().string());
  }
  return names;
}

// Keeps the names that start with an entry of the table. The dot in "libssl." ties the match to
// the end of the library's base name: "libssl.so.3" is found, "libssl3.so" is not.
std::vector<std::string> NetworkLibraries(const std::set<std::string>& loaded) {
  std::vector<std::string> found;
  for (const std::string& name : loaded) {
    for (const char* start : kNetworkLibraries) {
      if (name.starts_with(start)) found.push_back(name);
    }
  }
  return found;
}

class NetworkLibrariesTest : public e2e::CollectFixture {
 protected:
  // Runs the program with the loader's report on standard error.
  e2e::Run RunReported(const std::vector<std::string>& args, e2e::Env env = {}) {
    // LD_DEBUG is set after the fixture's environment is merged, so a caller's env cannot turn the
    // report off. The report shares standard error with the program's own messages, so callers
    // search run.err instead of comparing it whole.
    env = CollectEnv(env);
    env["LD_DEBUG"] = "files";
    return e2e::RunProgram(TELEMETRY_BIN, args, env, "", std::chrono::seconds(30));
  }

  // Can be called whether or not the table exists; each call adds one row.
  void RecordOneOperation() {
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(command TEXT)");
    db_.Exec("INSERT INTO dral_cli_operations VALUES ('dral login')");
  }
};

TEST_F(NetworkLibrariesTest, CommandsThatSendNothingLoadNoNetworkLibrary) {
  e2e::WriteFile(home_.path() + "/docs/.keep", "");
  const std::vector<std::vector<std::string>> commands = {
      {"version"},
      {"info"},
      {"describe"},
      {"post-install"},
      {"lint"},
      {"generate-docs", "-d", home_.path() + "/docs"},
      {"cli-usage-analytics", "status"},
      {"cua", "update", "--opt-out"},
      {"cua", "update", "--opt-in"},
      // Help pages.
      {"--help"},
      {"-h"},
      {"help"},
      {"help", "cua", "collect"},
      {"cli-usage-analytics"},
      {"cli-usage-analytics", "--help"},
      {"cua", "collect", "--help"},
      {"cua", "status", "--help"},
      {"cua", "update", "--help"},
      {"version", "--help"},
      {"info", "--help"},
      {"describe", "--help"},
      {"post-install", "--help"},
      {"generate-docs", "--help"},
      {"lint", "--help"},
      {"completion", "--help"},
      {"completion", "bash"},
  };
  for (const auto& args : commands) {
    const e2e::Run run = RunReported(args);
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(run.exit_code, 0) << shown << run.err;
    const std::set<std::string> loaded = LoadedLibraries(run.err);
    // Without this check a silent loader would give an empty set, and the expectation below would
    // pass having proved nothing.
    ASSERT_TRUE(loaded.contains("libc.so.6")) << shown << ": no report from the loader";
    EXPECT_THAT(NetworkLibraries(loaded), IsEmpty()) << shown;
  }
}

TEST_F(NetworkLibrariesTest, CollectThatSendsNothingLoadsNoNetworkLibrary) {
  struct Case {
    std::string what;
    std::string opt_in;
    bool rows;
    e2e::Env env;
  } cases[] = {
      {"opted out", "\"false\"", true, {}},
      {"DO_NOT_TRACK", "\"true\"", true, {{"DO_NOT_TRACK", "1"}}},
      {"no table", "\"true\"", false, {}},
      {"empty table", "\"true\"", false, {}},
      {"debug view", "\"true\"", true, {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}}},
  };
  for (const Case& c : cases) {
    // "no table" and "empty table" have the same fields, so the label itself selects the setup
    // here; rewording it would turn the second case into a repeat of the first.
    if (c.what == "empty table") db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(command TEXT)");
    if (c.rows) RecordOneOperation();
    WriteConfig(c.opt_in, db_path_);
    const e2e::Run run = RunReported(CollectArgs(), c.env);
    EXPECT_EQ(run.exit_code, 0) << c.what << run.err;
    const std::set<std::string> loaded = LoadedLibraries(run.err);
    ASSERT_TRUE(loaded.contains("libc.so.6")) << c.what << ": no report from the loader";
    EXPECT_THAT(NetworkLibraries(loaded), IsEmpty()) << c.what;
    // Gives the next case a database without the table, so rows cannot carry over. IF EXISTS is
    // needed because "no table" never creates one.
    db_.Exec("DROP TABLE IF EXISTS dral_cli_operations");
  }
  EXPECT_THAT(proxy_.targets(), IsEmpty());
}

// The counterpart to the tests that expect no match: it shows that the report, the pattern and the
// table of prefixes do detect network libraries when a collect sends.
TEST_F(NetworkLibrariesTest, AnUploadLoadsLibcurlAndStillArrives) {
  RecordOneOperation();
  const e2e::Run run = RunReported(CollectArgs());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::set<std::string> loaded = LoadedLibraries(run.err);
  EXPECT_TRUE(loaded.contains("libcurl.so.4"));
  EXPECT_THAT(NetworkLibraries(loaded), ::testing::Contains(StartsWith("libssl.")));

  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"([{"@table":"dral_cli_operations","command":"dral login"}])");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].tls_server_name, e2e::HostOf(e2e::kProduction));
  EXPECT_EQ(db_.Count(), 0u);
}

// A libcurl that cannot be loaded fails only a collect that has something to
// send, and that one keeps its rows.
TEST_F(NetworkLibrariesTest, ALibcurlThatCannotBeLoaded) {
  // Finds the file that holds sqlite3_libversion, which serves below as a real shared library
  // lacking libcurl's functions. dladdr returns 0 when no loaded object contains the address.
  Dl_info sqlite_library{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &sqlite_library), 0);
  struct Case {
    std::string what;
    std::string cause;
  } cases[] = {
      {"a file that is no library", "libcurl.so.4: file too short"},
      {"a library without libcurl's functions", "libcurl.so.4: undefined symbol: curl_easy_init"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case: copy_file fails if its target already exists.
    e2e::ScratchDir broken;
    const std::string fake = broken.path() + "/libcurl.so.4";
    // The expected message also selects the kind of fake. The text must stay shorter than an ELF
    // header, since a longer one makes the loader complain of an invalid header instead.
    if (c.cause.ends_with("file too short")) {
      e2e::WriteFile(fake, "not a library\n");
    } else {
      std::filesystem::copy_file(sqlite_library.dli_fname, fake);
    }
    // The loader looks in LD_LIBRARY_PATH before the system's directories.
    const e2e::Env env = {{"LD_LIBRARY_PATH", broken.path()}, {"DRAL_CLI_LOG_LEVEL", "4"}};

    // The table is empty at this point in both cases, because the loop ends by deleting the row it
    // recorded.
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(command TEXT)");
    e2e::Run run = Collect({}, env);
    EXPECT_EQ(run.exit_code, 0) << c.what << run.err;  // nothing to send

    RecordOneOperation();
    run = Collect({}, env);
    EXPECT_EQ(run.exit_code, 1) << c.what;
    // The scratch path in the message proves that the loader picked the fake and not the system's
    // libcurl.
    EXPECT_THAT(run.err, HasSubstr("[x] failed to load the HTTP client: " + broken.path() + "/" + c.cause + "\n"))
        << c.what;
    EXPECT_THAT(run.err, HasSubstr("Error: failed to send telemetry data\n")) << c.what;
    EXPECT_EQ(db_.Count(), 1u) << c.what;
    db_.Exec("DELETE FROM dral_cli_operations");
  }
  EXPECT_THAT(proxy_.targets(), IsEmpty());
}

}  // namespace
