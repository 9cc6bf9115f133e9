// End-to-end: `collect` with a backlog larger than one batch, a slow or
// refusing service, and the ways a run could deliver twice or lose rows:
// overlapping runs, redirects that drop the body, a database that cannot be
// emptied, a held configuration lock, a silent name server.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <thread>

#include "plugin-runtime/http/testing/tcp_server.h"
#include "test/support/collect_fixture.h"

namespace {

using e2e::Seqs;

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRows = 10'000;
constexpr size_t kMaxBytes = 4 << 20;
constexpr size_t kFirstBytes = 256 << 10;

std::vector<long> Range(long first, long last) {
  std::vector<long> range(static_cast<size_t>(last - first + 1));
  std::iota(range.begin(), range.end(), first);
  return range;
}

class CollectBacklogTest : public e2e::CollectFixture {
 protected:
  // Operations numbered 1 to `rows`, each padded so that its object in a
  // batch is a little over `bytes` long.
  void Record(int rows, int bytes = 120) {
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(seq INTEGER, command TEXT, pad TEXT)");
    db_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
             ") INSERT INTO dral_cli_operations(seq, command, pad) SELECT i, 'dral cluster list', printf('%." +
             std::to_string(std::max(bytes - 70, 1)) + "c', 'x') FROM n");
  }

  std::vector<long> Left() {
    std::vector<long> left;
    for (const std::string& seq : db_.Column("SELECT seq FROM dral_cli_operations ORDER BY seq")) {
      left.push_back(std::stol(seq));
    }
    return left;
  }

  // The operations in every body received, in arrival order.
  std::vector<long> Received() {
    std::vector<long> seqs;
    for (const receiver::Request& request : receiver_.requests()) {
      const std::vector<long> batch = Seqs(request.body);
      seqs.insert(seqs.end(), batch.begin(), batch.end());
    }
    return seqs;
  }

  // The operations in the bodies the service accepted, in arrival order.
  std::vector<long> Accepted(const std::vector<size_t>& accepted_requests) {
    const auto requests = receiver_.requests();
    std::vector<long> seqs;
    for (size_t i : accepted_requests) {
      const std::vector<long> more = Seqs(requests.at(i).body);
      seqs.insert(seqs.end(), more.begin(), more.end());
    }
    return seqs;
  }
};

// A table WITHOUT ROWID is read by its primary key, in batches as bounded as
// those of any other table.
TEST_F(CollectBacklogTest, LargeTableGoesInBoundedBatchesInRecordingOrder) {
  for (const char* create : {"CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT, pad TEXT)",
                             "CREATE TABLE dral_cli_operations(seq INTEGER PRIMARY KEY, command TEXT, pad TEXT) "
                             "WITHOUT ROWID"}) {
    SCOPED_TRACE(create);
    db_.Exec("DROP TABLE IF EXISTS dral_cli_operations");
    db_.Exec(create);
    const size_t before = receiver_.requests().size();
    const size_t connections = receiver_.connections();
    Record(25'000);
    const e2e::Run run = Collect({"-t", "120"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    auto requests = receiver_.requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
    ASSERT_GE(requests.size(), 3u);
    std::vector<long> seqs;
    for (size_t i = 0; i < requests.size(); ++i) {
      const std::vector<long> batch = Seqs(requests[i].body);
      EXPECT_LE(batch.size(), kMaxRows) << "batch " << i;
      EXPECT_LE(requests[i].body.size(), i == 0 ? kFirstBytes : kMaxBytes) << "batch " << i;
      EXPECT_EQ(requests[i].target, e2e::kEndpoint);
      seqs.insert(seqs.end(), batch.begin(), batch.end());
    }
    EXPECT_GT(requests[1].body.size(), requests[0].body.size()) << "later batches grow";
    EXPECT_EQ(seqs, Range(1, 25'000)) << "each row once, in recording order";
    EXPECT_THAT(Left(), IsEmpty());
    // One kept-alive connection: one tunnel, one TLS handshake.
    EXPECT_EQ(receiver_.connections(), connections + 1);
  }
}

// Rows whose rowid may change, or that have none: while the first batch is at
// the service, the host tool records an operation and another process runs
// VACUUM, which gives a table without INTEGER PRIMARY KEY new rowids (there
// are gaps below the batch). Exactly the rows sent are deleted, and the next
// run sends the others: every row arrives once.
TEST_F(CollectBacklogTest, RowsWithoutAStableRowidArriveOnce) {
  const struct {
    const char* name;
    const char* create;
  } cases[] = {
      {"no INTEGER PRIMARY KEY", "CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT, pad TEXT)"},
      {"WITHOUT ROWID",
       "CREATE TABLE dral_cli_operations(command TEXT, seq INTEGER, pad TEXT, PRIMARY KEY (command, seq)) "
       "WITHOUT ROWID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Exec("DROP TABLE IF EXISTS dral_cli_operations");
    db_.Exec(c.create);
    receiver_.SetHandler(receiver::Always({}));
    const size_t before = receiver_.requests().size();
    // About 1 MB: several batches.
    Record(6'000, 200);
    db_.Exec("DELETE FROM dral_cli_operations WHERE seq % 10 = 0");
    std::vector<long> recorded;
    for (long seq : Range(1, 6'000)) {
      if (seq % 10 != 0) recorded.push_back(seq);
    }
    std::atomic<bool> first{true};
    receiver_.SetHandler([&](const receiver::Request&) {
      if (first.exchange(false)) {
        e2e::UsageDb host(db_path_);
        host.Exec("INSERT INTO dral_cli_operations(seq, command, pad) VALUES (7000, 'meanwhile', 'x')");
        host.Exec("VACUUM");
      }
      return receiver::Reply{.status = 200};
    });
    recorded.push_back(7'000);

    const e2e::Run run = Collect({"-t", "120"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_FALSE(first);
    std::vector<long> received;
    for (size_t i = before; i < receiver_.requests().size(); ++i) {
      const std::vector<long> more = Seqs(receiver_.requests()[i].body);
      received.insert(received.end(), more.begin(), more.end());
    }
    // What stays is exactly what was not sent.
    std::vector<long> sent_and_left = received;
    const std::vector<long> left = Left();
    sent_and_left.insert(sent_and_left.end(), left.begin(), left.end());
    std::sort(sent_and_left.begin(), sent_and_left.end());
    EXPECT_EQ(sent_and_left, recorded) << "sent or kept, and not both";

    ASSERT_EQ(Collect({"-t", "120"}).exit_code, 0);
    EXPECT_THAT(Left(), IsEmpty());
    received.clear();
    for (size_t i = before; i < receiver_.requests().size(); ++i) {
      const std::vector<long> more = Seqs(receiver_.requests()[i].body);
      received.insert(received.end(), more.begin(), more.end());
    }
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, recorded) << "every row once";
  }
}

// Rows that cannot be sent: a value over SQLite's length limit, which no
// statement can read, and an infinite float, which has no JSON form. They
// stay in the table; every other row is delivered, and the run fails.
TEST_F(CollectBacklogTest, RowsThatCannotBeSentStayAndTheOthersArrive) {
  db_.Exec("CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT, duration REAL, pad BLOB)");
  db_.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO dral_cli_operations SELECT i, 'dral cluster list', i / 4.0, NULL FROM n");
  db_.Exec("UPDATE dral_cli_operations SET pad = zeroblob(5 << 20) WHERE seq = 100");
  db_.Exec("UPDATE dral_cli_operations SET duration = 9e999 WHERE seq = 200");
  const e2e::Run run = Collect({"-t", "120"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] failed to scan row: string or blob too big table=\"dral_cli_operations\" "
                                 "row=\"rowid 100\"\n"));
  EXPECT_THAT(run.err, HasSubstr("[x] failed to marshal object: json: unsupported value: +Inf "
                                 "table=\"dral_cli_operations\" data="));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));

  std::vector<long> expected = Range(1, 1000);
  std::erase(expected, 100);
  std::erase(expected, 200);
  EXPECT_EQ(Received(), expected) << "every other row once, in order";
  EXPECT_EQ(Left(), (std::vector<long>{100, 200}));

  // And so on every run: the two never hold up the rows recorded later.
  db_.Exec("INSERT INTO dral_cli_operations VALUES (1001, 'later', 1, NULL)");
  EXPECT_EQ(Collect({"-t", "120"}).exit_code, 1);
  EXPECT_EQ(Seqs(receiver_.requests().back().body), std::vector<long>{1001});
  EXPECT_EQ(Left(), (std::vector<long>{100, 200}));
}

TEST_F(CollectBacklogTest, TableThatFitsTheFirstBatchIsOnePostAsAlways) {
  Record(300);
  const e2e::Run run = Collect();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, e2e::kOneBatchLog);
  std::string expected = "[";
  const std::string pad(50, 'x');
  for (int i = 1; i <= 300; ++i) {
    if (i > 1) expected += ',';
    expected += R"({"@table":"dral_cli_operations","command":"dral cluster list","pad":")" + pad + R"(","seq":)" +
                std::to_string(i) + "}";
  }
  expected += "]";
  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, expected);
  EXPECT_THAT(Left(), IsEmpty());
}

// A drain of several batches tells of its progress as a drain of one does:
// each line once, in the order of the steps, whatever the reading, sending
// and deleting threads did meanwhile.
TEST_F(CollectBacklogTest, ThreeBatchesLogTheLinesOfOne) {
  // About 900 KB: a first batch of 256 KiB, a second of 512 KiB, the rest.
  Record(7'500);
  const e2e::Run run = Collect({"-t", "120"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(receiver_.requests().size(), 3u);
  EXPECT_EQ(run.err, e2e::kOneBatchLog);
  EXPECT_EQ(Received(), Range(1, 7'500));
  EXPECT_THAT(Left(), IsEmpty());
}

TEST_F(CollectBacklogTest, RefusalPartWayKeepsExactlyTheUnsentRows) {
  Record(25'000);
  std::atomic<int> answered{0};
  receiver_.SetHandler([&](const receiver::Request&) { return receiver::Reply{.status = answered++ < 2 ? 200 : 503}; });
  const e2e::Run run = Collect({"-t", "120"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] Error Status Code: 503\n"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));

  const std::vector<long> delivered = Accepted({0, 1});
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered, Range(1, delivered.back()));
  EXPECT_EQ(Left(), Range(delivered.back() + 1, 25'000));

  // The next run sends the rest.
  receiver_.SetHandler(receiver::Always({}));
  ASSERT_EQ(Collect({"-t", "120"}).exit_code, 0);
  EXPECT_THAT(Left(), IsEmpty());
}

// A 3 MB backlog behind a 300 kB/s link, with the default two seconds: every
// run delivers something, and a few runs empty the table.
TEST_F(CollectBacklogTest, SlowLinkDrainsTheBacklogRunByRun) {
  Record(15'000, 200);
  receiver_.SetOptions({.read_bytes_per_second = 300'000});
  size_t left = Left().size();
  int runs = 0;
  while (left > 0 && runs < 25) {
    const e2e::Run run = Collect();
    ++runs;
    ASSERT_FALSE(run.timed_out);
    const size_t now = Left().size();
    ASSERT_LT(now, left) << "run " << runs << " made no progress: " << run.err;
    left = now;
  }
  EXPECT_EQ(left, 0u) << "after " << runs << " runs";
  // Everything arrived; a row arrives twice only when a run gave up on an
  // answer that the receiver had already sent.
  std::vector<long> seqs = Received();
  std::sort(seqs.begin(), seqs.end());
  seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
  EXPECT_EQ(seqs, Range(1, 15'000));
}

TEST_F(CollectBacklogTest, TooLargeBatchesAreSplitAndAnOversizedRowDoesNotBlockTheRest) {
  Record(300);
  // Operation 150 alone is larger than anything the service takes.
  db_.Exec("UPDATE dral_cli_operations SET pad = printf('%.30000c', 'y') WHERE seq = 150");
  receiver_.SetOptions({.max_body_size = 16 << 10});
  const e2e::Run run = Collect({"-t", "60"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("[x] Error Status Code: 413\n"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));

  std::vector<size_t> accepted;
  const auto requests = receiver_.requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].body_size <= (16u << 10)) accepted.push_back(i);
  }
  std::vector<long> expected = Range(1, 300);
  expected.erase(expected.begin() + 149);
  EXPECT_EQ(Accepted(accepted), expected) << "every other row once, in order";
  EXPECT_EQ(Left(), std::vector<long>{150});
}

TEST_F(CollectBacklogTest, ServiceThatRefusesEverySizeKeepsEveryRow) {
  Record(300);
  receiver_.SetOptions({.max_body_size = 1});
  const e2e::Run run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
  EXPECT_GT(receiver_.requests().size(), 1u) << "split and tried again";
  EXPECT_EQ(Left(), Range(1, 300));
}

// The host tool starts a collect after every command; commands that end
// together start several at once.
TEST_F(CollectBacklogTest, OverlappingCollectsSendEachRowOnce) {
  Record(2'000);
  receiver_.SetHandler(receiver::Always({.delay = std::chrono::milliseconds(300)}));
  std::vector<e2e::Run> runs(5);
  std::vector<std::thread> threads;
  for (e2e::Run& run : runs) threads.emplace_back([&] { run = Collect({"-t", "30"}); });
  for (std::thread& thread : threads) thread.join();
  for (const e2e::Run& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;

  std::vector<long> seqs = Received();
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(seqs, Range(1, 2'000));
  EXPECT_THAT(Left(), IsEmpty());
}

// A second configuration that names the database through a symbolic link
// meets the first at the same drain lock. The service holds the first
// collect's upload until the second collect has ended, so the two runs
// overlap for certain: the second finds the drain taken and sends nothing.
TEST_F(CollectBacklogTest, CollectsThroughASymbolicLinkSendEachRowOnce) {
  Record(3);
  const std::string link = home_.path() + "/elsewhere/usage.db";
  std::filesystem::create_directory(home_.path() + "/elsewhere");
  std::filesystem::create_symlink(db_path_, link);
  const std::string second_config = home_.path() + "/second/config.yaml";
  e2e::WriteFile(second_config, "cli:\n    ceipOptIn: \"true\"\n    telemetry:\n        source: " + link + "\n");

  // The first upload tells that it arrived, then waits for the release.
  std::promise<void> arrived;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> uploads{0};
  receiver_.SetHandler([&arrived, released, &uploads](const receiver::Request&) {
    if (uploads++ == 0) {
      arrived.set_value();
      released.wait();
    }
    return receiver::Reply{};
  });
  e2e::Run first;
  std::thread first_collect([&] { first = Collect({"-t", "30"}); });
  const bool first_at_the_service =
      arrived.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const e2e::Run second = Collect({"-t", "30"}, {{"DRAL_CONFIG", second_config}});
  release.set_value();
  first_collect.join();

  ASSERT_TRUE(first_at_the_service);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(Received(), Range(1, 3));
  EXPECT_THAT(Left(), IsEmpty());
  // The lock is on the file itself: no lock file beside either name.
  EXPECT_FALSE(e2e::Exists(db_path_ + ".collect.lock"));
  EXPECT_FALSE(e2e::Exists(link + ".collect.lock"));
}

TEST_F(CollectBacklogTest, RedirectsThatDropTheBodyKeepTheRows) {
  Record(3);
  for (int status : {301, 302, 303, 307, 308}) {
    receiver_.SetHandler([status](const receiver::Request& r) {
      if (r.target == e2e::kEndpoint) return receiver::Reply{.status = status, .location = "/moved"};
      return receiver::Reply{.status = 200};
    });
    const size_t before = receiver_.requests().size();
    const e2e::Run run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
    const auto requests = receiver_.requests();
    if (status == 307 || status == 308) {
      EXPECT_EQ(run.exit_code, 0) << status << run.err;
      ASSERT_EQ(requests.size(), before + 2) << status;
      EXPECT_EQ(requests.back().method, "POST");
      EXPECT_EQ(requests.back().target, "/moved");
      EXPECT_EQ(Seqs(requests.back().body), Range(1, 3));
      EXPECT_THAT(Left(), IsEmpty()) << status;
      Record(3);
    } else {
      EXPECT_EQ(run.exit_code, 1) << status;
      EXPECT_THAT(run.err, HasSubstr("[x] Error Status Code: " + std::to_string(status) + "\n"));
      EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
      EXPECT_EQ(requests.size(), before + 1) << status << ": not followed";
      EXPECT_EQ(Left(), Range(1, 3)) << status;
    }
  }
}

// The batch goes only where TLS protects it: a redirect to plain http is
// not followed, and nothing reaches the plain listener.
TEST_F(CollectBacklogTest, RedirectToPlainHttpSendsNothingThere) {
  Record(3);
  std::atomic<int> plain_connections{0};
  receiver::TcpServer plain([&](int) { ++plain_connections; });
  for (int status : {307, 308}) {
    receiver_.SetHandler(receiver::Always(
        {.status = status, .location = "http://127.0.0.1:" + std::to_string(plain.port()) + "/batch"}));
    const e2e::Run run = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}, {"NO_PROXY", "127.0.0.1"}});
    EXPECT_EQ(run.exit_code, 1) << status;
    EXPECT_THAT(run.err, HasSubstr("\": refused to follow a redirect to \"http://127.0.0.1:")) << status;
    EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n")) << status;
  }
  EXPECT_EQ(plain_connections, 0);
  EXPECT_EQ(Left(), Range(1, 3));
}

// Databases that SQLite opens for writing but that the user could never
// empty: each run would upload the rows and fail at the delete. Before
// anything is sent, collect proves that it could write; these fail that
// proof, send nothing and leave the file as it was. The database lives
// outside HOME (which CollectUnprivileged hands to nobody) in a directory of
// nobody's. A file the user may not write fails already at the drain lock,
// which is taken through a descriptor opened for writing.
TEST_F(CollectBacklogTest, DatabasesThatCannotBeEmptiedSendNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files to nobody and a -wal file to root";
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    std::function<void(const std::string& dir, const std::string& db)> make;
    bool wal;           // a root connection keeps the database open in WAL mode meanwhile
    std::string cause;  // logged at verbosity 4; <db> stands for the database's path
  } cases[] = {
      {"a read-only file", [](const std::string&, const std::string& db) { ASSERT_EQ(::chmod(db.c_str(), 0444), 0); },
       false, "open <db>: Permission denied"},
      {"a directory of mode 0555 (no journal can be made)",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chmod(dir.c_str(), 0555), 0); }, false,
       "attempt to write a readonly database"},
      {"a WAL database whose -wal file is root's",
       [](const std::string&, const std::string& db) { ASSERT_EQ(::chown((db + "-wal").c_str(), 0, 0), 0); }, true,
       "attempt to write a readonly database"},
  };
  e2e::ScratchDir place;
  ASSERT_EQ(::chmod(place.path().c_str(), 0755), 0);
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = place.path() + "/" + std::to_string(++n);
    const std::string db = dir + "/usage.db";
    std::filesystem::create_directory(dir);
    {
      e2e::UsageDb recorder(db);
      recorder.Exec("CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT)");
      recorder.Exec("INSERT INTO dral_cli_operations VALUES (1, 'dral login'), (2, 'dral logout')");
    }
    for (const std::string& path : {dir, db}) ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    std::unique_ptr<e2e::UsageDb> holder;
    if (c.wal) {
      holder = std::make_unique<e2e::UsageDb>(db);
      holder->Exec("PRAGMA journal_mode=WAL");
      holder->Exec("INSERT INTO dral_cli_operations VALUES (3, 'dral version')");
    }
    c.make(dir, db);
    WriteConfig("\"true\"", db);
    const std::string before = e2e::ReadFile(db);

    const e2e::Run run = CollectUnprivileged({"-t", "5"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
    EXPECT_EQ(run.exit_code, 1) << c.name << "\n" << run.err;
    std::string cause = c.cause;
    if (const size_t at = cause.find("<db>"); at != std::string::npos) cause.replace(at, 4, db);
    EXPECT_THAT(run.err, HasSubstr("[x] failed to open database: " + cause + "\n")) << c.name;
    EXPECT_THAT(run.err, HasSubstr("Error: failed to connect to database\n")) << c.name;
    EXPECT_THAT(receiver_.requests(), IsEmpty()) << c.name;
    EXPECT_EQ(e2e::ReadFile(db), before) << c.name;
    EXPECT_FALSE(e2e::Exists(db + "-journal")) << c.name;
    if (!holder) holder = std::make_unique<e2e::UsageDb>(db);
    EXPECT_EQ(holder->Count(), c.wal ? 3u : 2u) << c.name;
  }
}

// A drain of many batches keeps SQLite's journal file between its deletes
// and removes it at the end: nothing is left beside the database, and the
// journal mode reads as it did, a WAL database's included.
TEST_F(CollectBacklogTest, ManyBatchesLeaveNoJournalAndTheModeAsItWas) {
  for (const std::string mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    Record(20'000);
    ASSERT_EQ(db_.Column("PRAGMA journal_mode=" + mode), std::vector<std::string>{mode});
    const size_t before = receiver_.requests().size();
    const e2e::Run run = Collect({"-q", "-t", "60"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_GT(receiver_.requests().size() - before, 2u);
    EXPECT_THAT(Left(), IsEmpty());
    EXPECT_FALSE(e2e::Exists(db_path_ + "-journal"));
    EXPECT_EQ(e2e::UsageDb(db_path_).Column("PRAGMA journal_mode"), std::vector<std::string>{mode});
  }
}

// The deadline bounds the wait for the configuration lock too.
TEST_F(CollectBacklogTest, HeldConfigurationLockEndsTheRunAtTheDeadline) {
  Record(3);
  const std::string lock_path = home_.path() + "/.config/dral/.dral.lock";
  const int held = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = Clock::now();
  const e2e::Run run = Collect({"-t", "1"}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  const auto took = Clock::now() - start;
  ::close(held);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("[x] Failed to get CEIP flag: cannot acquire lock for dral config file: "
                                 "timeout waiting for lock\n"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send telemetry data\n"));
  // About the one second asked for, not the lock's own ten minutes.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_THAT(receiver_.requests(), IsEmpty());
  EXPECT_EQ(Left(), Range(1, 3));
}

// A name server that never answers: the lookup is abandoned at the deadline,
// and the process does not wait for it on the way out.
TEST_F(CollectBacklogTest, SilentNameServerDoesNotOutlastTheDeadline) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace and port 53";
  Record(3);
  // The silent server: a bound UDP socket on a loopback address of its own
  // that nobody reads.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(0x7f3b3b3b);  // 127.59.59.59
  if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(silent);
    GTEST_SKIP() << "cannot bind 127.59.59.59:53";
  }
  const std::string resolv = home_.path() + "/resolv.conf";
  e2e::WriteFile(resolv, "nameserver 127.59.59.59\noptions timeout:5 attempts:3\n");
  // In a mount namespace of its own, the program sees that resolv.conf; no
  // proxy, so it looks the service's name up itself.
  const e2e::Run probe = e2e::RunProgram("/usr/bin/unshare", {"-m", "--", "/bin/true"}, {});
  if (probe.exit_code != 0) {
    ::close(silent);
    GTEST_SKIP() << "mount namespaces are not allowed here: " << probe.err;
  }
  std::vector<std::string> args = {
      "-m", "--", "/bin/sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolv, TELEMETRY_BIN};
  for (const std::string& arg : CollectArgs({"-t", "2"})) args.push_back(arg);
  e2e::Env env = CollectEnv({{"DRAL_CLI_LOG_LEVEL", "4"}});
  env.erase("HTTPS_PROXY");
  const auto start = Clock::now();
  const e2e::Run run = e2e::RunProgram("/usr/bin/unshare", args, env, "", std::chrono::seconds(60));
  const auto took = Clock::now() - start;
  ::close(silent);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("\": deadline exceeded"));
  EXPECT_THAT(run.err, HasSubstr("Error: failed to send data\n"));
  // About the two seconds asked for; the lookup itself would take 15.
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_EQ(Left(), Range(1, 3));
}

}  // namespace
