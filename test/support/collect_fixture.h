// collect_fixture: what every end-to-end test of `collect` stands on. A
// scratch HOME whose configuration opts in and names a usage database there,
// the loopback receiver standing in for the collection service, and a
// CONNECT proxy in front of it.
//
//   class MyTest : public e2e::CollectFixture {};
//   TEST_F(MyTest, Uploads) {
//     db_.Exec("CREATE TABLE dral_cli_operations(n); INSERT INTO dral_cli_operations VALUES (1)");
//     EXPECT_EQ(Collect().exit_code, 0);
//     EXPECT_EQ(receiver_.requests().size(), 1u);
//   }
//
// How the program reaches the receiver: the executable under test is the
// ordinary build, whose service addresses are https://<production host> and
// https://<staging host>. The fixture gives it HTTPS_PROXY pointing at a
// CONNECT proxy on 127.0.0.1 that tunnels every connection to the receiver,
// and SSL_CERT_FILE naming a test authority that issued the receiver's
// certificate for both host names. So the program verifies certificate and
// host name as always, no name is ever resolved, nothing leaves loopback, and
// the shipped program has no switch of any kind for tests. The proxy also
// tells which service was chosen (the CONNECT target).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin-runtime/http/testing/connect_proxy.h"
#include "plugin-runtime/http/testing/receiver.h"
#include "plugin-runtime/http/testing/test_ca.h"
#include "test/support/e2e.h"

namespace e2e {

inline constexpr char kEndpoint[] = "/lb/api/collectors/dral-cli.v0/batch";
inline const std::string kProduction = LUMBROOK_PRODUCTION_URL;
inline const std::string kStaging = LUMBROOK_STAGING_URL;

// What a run that sends one batch logs at the default verbosity.
inline constexpr char kOneBatchLog[] =
    "[database_drainer] [i] draining database...\n"
    "[database_drainer] [i] collecting data from table table_name=\"dral_cli_operations\"\n"
    "[database_drainer] [i] sending data to Lum Brook table_name=\"dral_cli_operations\"\n"
    "[database_drainer] [i] successfully sent telemetry data table_name=\"dral_cli_operations\"\n"
    "[database_drainer] [i] cleaning data from table table_name=\"dral_cli_operations\"\n"
    "[database_drainer] [i] successfully cleaned data from table table_name=\"dral_cli_operations\"\n"
    "[database_drainer] [i] Database drained successfully\n";

// "https://host[:port]" -> "host".
inline std::string HostOf(std::string url) {
  url = url.substr(url.find("://") + 3);
  return url.substr(0, url.find_first_of(":/"));
}

// "https://host" -> "host:443", the proxy's view.
inline std::string AuthorityOf(const std::string& url) {
  const std::string rest = url.substr(url.find("://") + 3);
  return rest.find(':') == std::string::npos ? rest + ":443" : rest;
}

// The operation numbers ("seq" members) of a batch body, in their order.
inline std::vector<long> Seqs(const std::string& body) {
  std::vector<long> seqs;
  for (size_t at = body.find("\"seq\":"); at != std::string::npos; at = body.find("\"seq\":", at + 1)) {
    // Only the number's few bytes: a copy of the rest of a 4 MiB body for
    // each of its rows takes minutes under the sanitizers.
    seqs.push_back(std::stol(body.substr(at + 6, 24)));
  }
  return seqs;
}

class CollectFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_->WriteCaFile(home_.path() + "/ca.pem");
    WriteConfig("\"true\"", db_path_);
  }

  void WriteConfig(const std::string& opt_in, const std::string& source) {
    WriteFile(ConfigPathIn(home_.path()),
              "cli:\n    ceipOptIn: " + opt_in + "\n    telemetry:\n        source: " + source + "\n");
  }

  // The environment of a collect run: HOME, the test authority, the proxy.
  Env CollectEnv(const Env& extra = {}) const {
    Env env = {
        {"HOME", home_.path()},
        {"SSL_CERT_FILE", home_.path() + "/ca.pem"},
        {"HTTPS_PROXY", proxy_.url()},
    };
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  static std::vector<std::string> CollectArgs(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"cli-usage-analytics", "collect"};
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
  }

  e2e::Run Collect(const std::vector<std::string>& flags = {}, const Env& extra = {}) {
    return RunProgram(TELEMETRY_BIN, CollectArgs(flags), CollectEnv(extra), "", std::chrono::seconds(30));
  }

  // Collect as a user without privileges, where file permissions must count:
  // as root (CI), HOME is handed to nobody and the program runs as nobody.
  e2e::Run CollectUnprivileged(const std::vector<std::string>& flags = {}, const Env& extra = {}) {
    std::string program = TELEMETRY_BIN;
    std::vector<std::string> args = CollectArgs(flags);
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
      EXPECT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
      args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
      program = "/usr/bin/setpriv";
    }
    return RunProgram(program, args, CollectEnv(extra), "", std::chrono::seconds(30));
  }

  ScratchDir home_;
  const std::string db_path_ = home_.path() + "/usage.db";
  UsageDb db_{db_path_};
  std::unique_ptr<receiver::TestCa> ca_ = receiver::TestCa::Create();
  // 127.0.0.1 too, for the tests that redirect to the receiver's address.
  receiver::Receiver receiver_{ca_->Issue({HostOf(kProduction), HostOf(kStaging), "127.0.0.1"})};
  receiver::ConnectProxy proxy_{receiver_.port()};
};

}  // namespace e2e
