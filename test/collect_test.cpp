// End-to-end: `telemetry cli-usage-analytics collect` run as a user would,
// with a scratch HOME, a real usage database and the loopback receiver
// (see test/support/collect_fixture.h for how the program reaches it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <thread>

#include "test/support/collect_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using e2e::AuthorityOf;
using e2e::HostOf;
using e2e::kEndpoint;
using e2e::kProduction;
using e2e::kStaging;
using e2e::UsageDb;

// Runs the collect command as a separate program and judges it from outside: exit status, error
// output, what the proxy and the receiver saw, and which rows are left in the table. A test
// records rows through db_, sets the receiver's handler where the answer matters, runs collect,
// then compares. The request and proxy logs grow for the length of a test, so loops note their
// size before each run and check only what was added. Rows must leave the table on a successful
// upload and stay on a failed one.
class CollectTest : public e2e::CollectFixture {
 protected:
  // A table with two operations.
  void RecordTwoOperations() {
    // There is no IF NOT EXISTS here, so a test that calls this twice must drop the table in
    // between, as ClosedStandardStreams does.
    db_.Exec(
        "CREATE TABLE dral_cli_operations(command TEXT, exit_code INTEGER, duration REAL, started DATETIME, "
        "payload BLOB)");
    // The two rows cover the conversions: the blob X'616263' is "abc" and is sent as base64 YWJj,
    // NULL becomes null, 1e-7 keeps its exponent. The time without a zone gains T and Z, while the
    // one with a fraction and an offset passes unchanged.
    db_.Exec(
        "INSERT INTO dral_cli_operations VALUES "
        "('dral login', 0, 1.5, '2024-05-01 10:20:30', X'616263'), "
        "('dral <plugin> & \"more\"', 1, 1e-7, '2024-05-01T10:20:30.5+02:00', NULL)");
  }
  static constexpr char kTwoOperations[] =
      R"([{"@table":"dral_cli_operations","command":"dral login","duration":1.5,"exit_code":0,)"
      R"("payload":"YWJj","started":"2024-05-01T10:20:30Z"},)"
      R"({"@table":"dral_cli_operations","command":"dral \u003cplugin\u003e \u0026 \"more\"","duration":1e-7,)"
      R"("exit_code":1,"payload":null,"started":"2024-05-01T10:20:30.5+02:00"}])";
};

TEST_F(CollectTest, UploadsTheRowsAndEmptiesTheTable) {
  RecordTwoOperations();
  const e2e::Run run = Collect();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, e2e::kOneBatchLog);

  const auto requests = receiver_.requests();
  // An assertion rather than an expectation, because the lines below index requests[0].
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kEndpoint);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  // The connection ends at the loopback receiver, yet the TLS handshake must still name the
  // production host.
  EXPECT_EQ(requests[0].tls_server_name, HostOf(kProduction));
  EXPECT_EQ(requests[0].body, kTwoOperations);
  // Comparing the whole list also proves that the program made exactly one connection through the
  // proxy.
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{AuthorityOf(kProduction)});
  EXPECT_EQ(db_.Count(), 0u);
}

TEST_F(CollectTest, OptInTextDecides) {
  RecordTwoOperations();
  struct Case {
    std::string value;
    // The values are written into the configuration as they stand, quotes included. Only "true" in
    // some letter case opts in, so "1" and "yes" do not. The uploading case comes last because it
    // empties the table that the others need filled.
    bool uploads;
  } cases[] = {{"\"false\"", false}, {"1", false}, {"yes", false}, {"\"\"", false}, {"TRUE", true}};
  for (const Case& c : cases) {
    WriteConfig(c.value, db_path_);
    const size_t before = receiver_.requests().size();
    const e2e::Run run = Collect();
    EXPECT_EQ(run.exit_code, 0) << c.value << run.err;
    EXPECT_EQ(receiver_.requests().size() - before, c.uploads ? 1u : 0u) << c.value;
    if (!c.uploads) {
      EXPECT_EQ(run.err, "") << c.value;  // the drainer says nothing
    }
  }
  // Only the last case can have emptied the table, since the earlier ones sent nothing.
  EXPECT_EQ(db_.Count(), 0u);
}

TEST_F(CollectTest, ChoosesTheServiceFromTheEnvironment) {
  // Letter case is ignored, but the word must match in full: "stage" is not "staging" and falls
  // back to production, as does the empty value.
  struct Case {
    const char* value;
    const std::string& url;
  } cases[] = {{"Staging", kStaging},       {"staging", kStaging},  {"PROD", kProduction},
               {"production", kProduction}, {"stage", kProduction}, {"", kProduction}};
  for (const Case& c : cases) {
    // A successful run empties the table but leaves it in place, hence IF NOT EXISTS. The new row
    // gives each run something to send, without which there would be no connection to look at.
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(n); INSERT INTO dral_cli_operations VALUES (1)");
    const size_t before = proxy_.targets().size();
    const e2e::Run run = Collect({}, {{"DRAL_CLI_LUMBROOK_ENVIRONMENT", c.value}});
    EXPECT_EQ(run.exit_code, 0) << c.value << run.err;
    ASSERT_EQ(proxy_.targets().size(), before + 1) << c.value;
    // The CONNECT target tells which service was chosen, as the same receiver answers for both.
    EXPECT_EQ(proxy_.targets().back(), AuthorityOf(c.url)) << c.value;
  }
}

TEST_F(CollectTest, ServiceRefusalKeepsTheRows) {
  RecordTwoOperations();
  // Any answer outside the success range would do; what matters is that the rows are deleted only
  // after the service has accepted them.
  receiver_.SetHandler(receiver::Always({.status = 500}));
  e2e::Run run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] Error Status Code: 500\n"));
  EXPECT_THAT(run.err, HasSubstr("[x] failed to send data to Lum Brook: send failed with the following status "
                                 "code: 500 table=\"dral_cli_operations\""));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
  EXPECT_EQ(db_.Count(), 2u);

  // Next time the service takes them.
  receiver_.SetHandler(receiver::Always({.status = 204}));
  run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("[i] Status Code: 204\n"));
  // The second attempt must send the same batch again, unchanged by the failed one.
  EXPECT_EQ(receiver_.requests().back().body, kTwoOperations);
  EXPECT_EQ(db_.Count(), 0u);
}

// The lines at verbosity 4 carry the whole batch; a database that cannot be
// opened for writing is noticed by the drain lock, and a file that is no
// database by the listing of its tables.
TEST_F(CollectTest, FailureLinesCarryTheBatchAndTheListing) {
  RecordTwoOperations();
  receiver_.SetHandler(receiver::Always({.status = 500}));
  e2e::Run run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] Failed to send data: " + std::string(kTwoOperations) +
                                 ", \ntable: dral_cli_operations: failed to send telemetry data\n"));

  // Permission bits do not bind root, so the next run goes through CollectUnprivileged; otherwise
  // a test run as root would open the file all the same.
  ASSERT_EQ(::chmod(db_path_.c_str(), 0), 0);
  run = CollectUnprivileged({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] failed to open database: open " + db_path_ + ": Permission denied\n"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to connect to database\n"));

  ASSERT_EQ(::chmod(db_path_.c_str(), 0600), 0);
  // SQLite reads the file header only at the first query, not on opening. These 4096 bytes
  // therefore get past the open and fail at the listing of tables, which is the second kind of
  // failure.
  e2e::WriteFile(db_path_, std::string(4096, 'x'));
  run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] failed to query table names: file is not a database\n"));
  EXPECT_THAT(run.err,
              HasSubstr("[x] failed to list table in database " + db_path_ + ": failed to connect to database\n"));
  // Keeps the two failures apart: this file could be opened, so the message of the previous run
  // must not appear.
  EXPECT_THAT(run.err, Not(HasSubstr("failed to open database")));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to connect to database\n"));
}

TEST_F(CollectTest, QuietSilencesTheLogButNotTheFailure) {
  RecordTwoOperations();
  receiver_.SetHandler(receiver::Always({.status = 503}));
  for (const char* flag : {"-q", "--quiet"}) {
    // The variable asks for verbosity 9, so the flag has to win over it for the log lines to
    // vanish.
    const e2e::Run run = Collect({flag}, {{"DRAL_CLI_LOG_LEVEL", "9"}});
    EXPECT_EQ(run.exit_code, 1);
    // The match is at the start, so nothing may be printed ahead of the error itself.
    EXPECT_THAT(run.err, StartsWith("Error: failed to send data\n")) << flag;
    EXPECT_THAT(run.err, Not(HasSubstr("[i]"))) << flag;
    EXPECT_THAT(run.err, Not(HasSubstr("[x]"))) << flag;
  }
  receiver_.SetHandler(receiver::Always({}));
  const e2e::Run run = Collect({"-q"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(db_.Count(), 0u);
}

TEST_F(CollectTest, NoTimeLeftMeansNoConnection) {
  RecordTwoOperations();
  // Zero, a negative value joined with an equals sign, and the smallest 64-bit integer as a
  // separate argument. The last also checks that a value beginning with a dash is not taken for a
  // flag, and that so extreme a number does not wrap round to a positive timeout.
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"-t", "0"}, {"--timeout=-5"}, {"-t", "-9223372036854775808"}}) {
    const e2e::Run run = Collect(flags);
    EXPECT_EQ(run.exit_code, 1) << flags[0];
    // The deadline has passed before the database is opened, so that step reports the failure and
    // not the upload.
    EXPECT_THAT(run.err, StartsWith("Error: failed to connect to database\n")) << flags[0];
  }
  EXPECT_THAT(proxy_.targets(), IsEmpty());
  EXPECT_EQ(db_.Count(), 2u);
  // A timeout too large for a nanosecond count is as good as none.
  const e2e::Run run = Collect({"--timeout", "9223372036854775807"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(db_.Count(), 0u);
}

TEST_F(CollectTest, SlowServiceMeetsTheDeadline) {
  RecordTwoOperations();
  // The delay is far beyond the one-second timeout, so the run can only end in time by giving up
  // on the answer.
  receiver_.SetHandler(receiver::Always({.delay = std::chrono::seconds(60)}));
  const e2e::Run run = Collect({"-t", "1"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err,
              HasSubstr("[x] error posting http request: Post \"" + kProduction + kEndpoint + "\": deadline exceeded"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
  // No answer arrived, so the rows count as not delivered and must stay.
  EXPECT_EQ(db_.Count(), 2u);
}

TEST_F(CollectTest, UntrustedCertificateSendsNothing) {
  RecordTwoOperations();
  auto stranger = receiver::TestCa::Create("not the receiver's authority");
  stranger->WriteCaFile(home_.path() + "/other.pem");
  // This SSL_CERT_FILE takes the place of the authority that issued the receiver's certificate, so
  // verification has to fail.
  const e2e::Run run = Collect({}, {{"SSL_CERT_FILE", home_.path() + "/other.pem"}, {"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("SSL certificate problem"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
  // The handshake fails before any HTTP is sent, so the receiver has no request to log and the
  // rows never leave the machine.
  EXPECT_THAT(receiver_.requests(), IsEmpty());
  EXPECT_EQ(db_.Count(), 2u);
}

TEST_F(CollectTest, FollowsARedirect) {
  RecordTwoOperations();
  receiver_.SetHandler([](const receiver::Request& r) {
    // Status 307 obliges the client to repeat the same method and body at the new place. The
    // location is relative, so it stays on the same host.
    if (r.target == kEndpoint) return receiver::Reply{.status = 307, .location = "/v2/batch"};
    return receiver::Reply{.status = 200};
  });
  const e2e::Run run = Collect();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/v2/batch");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, kTwoOperations);
  EXPECT_EQ(db_.Count(), 0u);
}

// Large REAL values are sent with their shortest digits, then zeros.
TEST_F(CollectTest, LargeRealsAreSentWithTheirShortestDigits) {
  db_.Exec("CREATE TABLE dral_cli_operations(id INTEGER, duration REAL)");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is stored and sent as
  // 9007199254740992. 6.500850333079999e16 has 16 digits and gets one zero to reach its 17 places.
  // From 1e21 on the exponent form is used.
  db_.Exec(
      "INSERT INTO dral_cli_operations VALUES (1, 1.2345678901234568e20), (2, 6.500850333079999e16), "
      "(3, 9007199254740993.0), (4, 1e21)");
  const e2e::Run run = Collect();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"([{"@table":"dral_cli_operations","duration":123456789012345680000,"id":1},)"
                              R"({"@table":"dral_cli_operations","duration":65008503330799990,"id":2},)"
                              R"({"@table":"dral_cli_operations","duration":9007199254740992,"id":3},)"
                              R"({"@table":"dral_cli_operations","duration":1e+21,"id":4}])");
}

// NO_PROXY entries with a port exempt that host on that port only. The
// service redirects to the receiver's own address, which the proxy then sees
// in its CONNECT line unless NO_PROXY exempts it.
TEST_F(CollectTest, NoProxyEntriesWithAPort) {
  const std::string direct = "127.0.0.1:" + std::to_string(receiver_.port());
  receiver_.SetHandler([direct](const receiver::Request& r) {
    // An absolute location on another host makes the client decide afresh whether to use the
    // proxy, and that second decision is the one under test.
    if (r.target == kEndpoint) return receiver::Reply{.status = 307, .location = "https://" + direct + "/direct"};
    return receiver::Reply{.status = 200};
  });
  // Port 65535 has no successor, so 1 stands in as the different port.
  const std::string other_port = "127.0.0.1:" + std::to_string(receiver_.port() == 65535 ? 1 : receiver_.port() + 1);
  struct Case {
    std::string no_proxy;
    bool exempt;
  } cases[] = {
      {direct, true}, {"example.org, " + direct, true}, {other_port, false}, {"127.0.0.1", true}, {"127.0.0.0/8", true},
      {"", false},
  };
  for (const Case& c : cases) {
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(n); INSERT INTO dral_cli_operations VALUES (1)");
    const size_t before = proxy_.targets().size();
    const size_t requests_before = receiver_.requests().size();
    const e2e::Run run = Collect({}, {{"NO_PROXY", c.no_proxy}});
    EXPECT_EQ(run.exit_code, 0) << c.no_proxy << ": " << run.err;
    // The first hop goes through the proxy in every case, since no entry covers the production
    // host. The receiver's address follows only when it is not exempt.
    std::vector<std::string> want = {AuthorityOf(kProduction)};
    if (!c.exempt) want.push_back(direct);
    const auto targets = proxy_.targets();
    EXPECT_EQ(std::vector<std::string>(targets.begin() + long(before), targets.end()), want) << c.no_proxy;
    const auto requests = receiver_.requests();
    // Both hops reach the receiver whether or not the second used the proxy, so only the proxy's
    // list can tell the cases apart.
    ASSERT_EQ(requests.size(), requests_before + 2) << c.no_proxy;
    EXPECT_EQ(requests.back().target, "/direct") << c.no_proxy;
  }
  EXPECT_EQ(db_.Count(), 0u);
}

TEST_F(CollectTest, LowerCaseProxyVariable) {
  RecordTwoOperations();
  // The environment is built by hand so that the proxy is named by the lower-case variable alone.
  e2e::Env env = {{"HOME", home_.path()}, {"SSL_CERT_FILE", home_.path() + "/ca.pem"}, {"https_proxy", proxy_.url()}};
  const e2e::Run run =
      e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "collect"}, env, "", std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(proxy_.targets().size(), 1u);
}

TEST_F(CollectTest, DatabaseThatIsNotThere) {
  ASSERT_EQ(::mkdir((home_.path() + "/folder.db").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((home_.path() + "/pipe.db").c_str(), 0600), 0);
  e2e::WriteFile(home_.path() + "/text.db", "this is not a database, just some text that is long enough\n");
  // The folder is reported like a missing file. The text file and the pipe pass that first check
  // and fail later, at the database. The missing file with opt-in "false" shows that the source is
  // checked even when nothing would be sent.
  struct Case {
    std::string source;
    std::string opt_in;
    std::string error;
  } cases[] = {
      {home_.path() + "/missing.db", "\"true\"", "failed to send telemetry data"},
      {home_.path() + "/missing.db", "\"false\"", "failed to send telemetry data"},
      {home_.path() + "/folder.db", "\"true\"", "failed to send telemetry data"},
      {home_.path() + "/text.db", "\"true\"", "failed to connect to database"},
      // Nobody writes to the pipe: opening or reading it must not hang.
      {home_.path() + "/pipe.db", "\"true\"", "failed to connect to database"},
  };
  for (const Case& c : cases) {
    WriteConfig(c.opt_in, c.source);
    const e2e::Run run = Collect({"-t", "5"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
    EXPECT_FALSE(run.timed_out) << c.source;
    EXPECT_EQ(run.exit_code, 1) << c.source;
    EXPECT_THAT(run.err, HasSubstr("Error: " + c.error + "\n")) << c.source;
    if (c.error == "failed to send telemetry data") {
      EXPECT_THAT(run.err, HasSubstr("[x] Source file " + c.source + " does not exist\n")) << c.source;
      EXPECT_THAT(run.err, HasSubstr("[x] error creating drain config: source DB doesn't exist or not readable\n"));
    }
  }
  EXPECT_THAT(proxy_.targets(), IsEmpty());
}

TEST_F(CollectTest, MissingTelemetrySection) {
  // The user has opted in, but the configuration names no source file, so the run must fail before
  // it looks for a database.
  e2e::WriteFile(e2e::ConfigPathIn(home_.path()), "cli:\n    ceipOptIn: \"true\"\n");
  const e2e::Run run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] Failed to get telemetry source file path: "));
  EXPECT_THAT(run.err, HasSubstr("[x] error creating drain config: failed to get telemetry source file path\n"));
  EXPECT_THAT(run.err, StartsWith("[x] Failed to get telemetry source file path"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send telemetry data\n"));
}

// The host tool keeps recording while collect runs: every operation ends up
// either at the service or still in the table, never lost and never both.
TEST_F(CollectTest, ConcurrentRecorderLosesNothing) {
  db_.Exec("CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT)");
  // The recursive query numbers the rows 1 to 20000, so a lost or repeated row shows up as a gap
  // or a duplicate in seq.
  db_.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO dral_cli_operations SELECT i, 'dral login' FROM n");
  // Shared by the handler and the recorder thread. Each next++ hands out a number once, continuing
  // after the 20000 rows already there.
  std::atomic<int> next{20001};
  // Rows recorded while the batch is at the service, for certain...
  receiver_.SetHandler([&](const receiver::Request&) {
    // The handler opens a connection of its own. The batch has already arrived when it runs, so
    // these five rows cannot be in that batch and must survive its deletion.
    UsageDb host(db_path_);
    for (int i = 0; i < 5; ++i)
      host.Exec("INSERT INTO dral_cli_operations VALUES (" + std::to_string(next++) + ", 'during')");
    return receiver::Reply{.status = 200, .delay = std::chrono::milliseconds(100)};
  });
  // ...and all the time by another writer, as fast as a busy user's
  // commands finish (a pause between operations, or no reader would ever
  // get a look in).
  std::atomic<bool> stop{false};
  std::thread recorder([&] {
    UsageDb host(db_path_);
    while (!stop) {
      host.Exec("INSERT INTO dral_cli_operations VALUES (" + std::to_string(next++) + ", 'meanwhile')");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const e2e::Run run = Collect({"-t", "20"});
  // Stopping and joining come before the assertion, because a fatal assertion returns from the
  // test and destroying a thread that is still joinable ends the whole process.
  stop = true;
  recorder.join();
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // A multiset keeps duplicates, so a row that was both sent and left in the table is counted
  // twice instead of being hidden.
  std::multiset<long> seen;
  for (const receiver::Request& request : receiver_.requests()) {
    for (long seq : e2e::Seqs(request.body)) seen.insert(seq);
  }
  const size_t sent = seen.size();
  for (const std::string& seq : db_.Column("SELECT seq FROM dral_cli_operations")) seen.insert(std::stol(seq));
  // next holds the first unused number, so one less is the count of rows recorded. With 20005 as
  // the last number, next is 20006.
  const int total = next - 1;
  ASSERT_EQ(seen.size(), static_cast<size_t>(total)) << "sent " << sent;
  long expected = 1;
  // The multiset iterates in ascending order, so the numbers must run 1, 2, 3 and so on without a
  // gap.
  for (long seq : seen) EXPECT_EQ(seq, expected++);  // each exactly once
  EXPECT_GE(sent, 20000u);
  EXPECT_GE(db_.Count(), 5u);  // at least those recorded during the upload
}

// Started with standard streams closed, as background jobs may be, at the
// highest verbosity: the database, the lock file and the connection would
// otherwise take the closed streams' numbers, and log lines would be written
// into them. The upload must be exactly the rows, the table emptied, the
// configuration untouched.
TEST_F(CollectTest, ClosedStandardStreams) {
  const std::string config_path = e2e::ConfigPathIn(home_.path());
  const std::string config = e2e::ReadFile(config_path);
  // A newly opened file takes the lowest free descriptor: 0 when all three streams are closed, 1
  // when standard input stays open. The two sets thus put different files at the numbers that log
  // lines are written to.
  const std::set<int> closed_sets[] = {{0, 1, 2}, {1, 2}};
  for (const std::set<int>& closed : closed_sets) {
    SCOPED_TRACE(testing::PrintToString(closed));
    // RecordTwoOperations creates the table, which still exists, though empty, after the first
    // round.
    db_.Exec("DROP TABLE IF EXISTS dral_cli_operations");
    RecordTwoOperations();
    const size_t before = receiver_.requests().size();
    const e2e::Env env = {
        {"HOME", home_.path()}, {"SSL_CERT_FILE", home_.path() + "/ca.pem"}, {"HTTPS_PROXY", proxy_.url()}};
    const e2e::Run run =
        e2e::RunWithClosedStreams(TELEMETRY_BIN, {"cli-usage-analytics", "collect", "--verbose", "9"}, env, closed);
    EXPECT_EQ(run.exit_code, 0);
    const auto requests = receiver_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().body, kTwoOperations);
    EXPECT_EQ(db_.Count(), 0u);
    // Log text written to a descriptor that had become the configuration file would show up here
    // as a difference.
    EXPECT_EQ(e2e::ReadFile(config_path), config);
  }
}

}  // namespace
