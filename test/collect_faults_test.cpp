// End-to-end fault injection: many collects against a service that answers
// at random with acceptance, a server error, a connection reset half-way
// through the body, or an answer that comes only after the deadline, while
// the host tool keeps recording. Whatever happens, no row is lost: every row
// the service did not accept is still in the table, and in the end every
// recorded row has arrived. The runs are split into shards, each a case with
// its own table, service and seed, so that they run side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "plugin-runtime/base/testing/process.h"
#include "test/support/collect_fixture.h"

namespace {

using e2e::Seqs;

class CollectFaultsTest : public e2e::CollectFixture {
 protected:
  void Accept(const std::string& body) {
    std::lock_guard lock(mutex_);
    for (long seq : Seqs(body)) accepted_.insert(seq);
  }

  std::set<long> Accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

  std::set<long> Left() {
    std::set<long> left;
    for (const std::string& seq : db_.Column("SELECT seq FROM dral_cli_operations")) left.insert(std::stol(seq));
    return left;
  }

  std::mutex mutex_;
  std::set<long> accepted_;
};

// What the service does with one request.
enum class Fault { kNone, kServerError, kLateAnswer, kResetMidBody };

// One shard of the runs against a service that fails at random.
class ServiceFaultsTest : public CollectFaultsTest, public ::testing::WithParamInterface<int> {
 protected:
  // The fault of the next request to arrive: the n-th request of a shard
  // meets the fault that the shard's seed and n draw, whatever the threads
  // do, so a failing shard meets the same faults again when it is run again
  // (the rows each request carries vary with the recorder's timing).
  Fault NextFault() {
    std::lock_guard lock(mutex_);
    std::seed_seq seed{kSeed, GetParam(), requests_++};
    std::mt19937 draw(seed);
    // Acceptance 40 %, each fault 20 %.
    switch (std::uniform_int_distribution<int>(0, 9)(draw)) {
      case 0:
      case 1:
        return Fault::kServerError;
      case 2:
      case 3:
        return Fault::kLateAnswer;
      case 4:
      case 5:
        return Fault::kResetMidBody;
      default:
        return Fault::kNone;
    }
  }

  static constexpr int kSeed = 20261215;
  int requests_ = 0;
};

constexpr int kShards = 8;
constexpr int kRunsPerShard = 25;
INSTANTIATE_TEST_SUITE_P(Shards, ServiceFaultsTest, ::testing::Range(0, kShards));

TEST_P(ServiceFaultsTest, NoRowIsLostWhateverTheServiceDoes) {
  constexpr long kInitial = 3'000;
  db_.Exec("CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT, pad TEXT)");
  // About 1.4 MB: several batches a run.
  db_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kInitial) +
           ") INSERT INTO dral_cli_operations SELECT i, 'dral cluster list', printf('%.400c', 'x') FROM n");

  // The fault is drawn when a request's head has arrived, which is when the
  // receiver asks whether to reset; the handler of the same request runs
  // next on the same connection's thread.
  static thread_local Fault fault = Fault::kNone;
  receiver_.SetOptions({.reset_mid_body = [&](const receiver::Request&) {
    fault = NextFault();
    return fault == Fault::kResetMidBody;
  }});
  receiver_.SetHandler([&](const receiver::Request& request) {
    switch (fault) {
      case Fault::kServerError:
        return receiver::Reply{.status = 503};
      // Accepted, but the answer comes after the run's one second: the run
      // cannot know, so the rows stay and are sent again.
      case Fault::kLateAnswer:
        return receiver::Reply{.status = 200, .delay = std::chrono::milliseconds(1'300)};
      default:
        Accept(request.body);
        return receiver::Reply{.status = 200};
    }
  });

  std::atomic<long> next{kInitial + 1};
  std::atomic<bool> stop{false};
  std::thread recorder([&] {
    e2e::UsageDb host(db_path_);
    while (!stop) {
      host.Exec("INSERT INTO dral_cli_operations VALUES (" + std::to_string(next++) + ", 'meanwhile', 'r')");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Stopped on every way out, a failed assertion's too.
  struct StopRecorder {
    std::atomic<bool>& stop;
    std::thread& recorder;
    ~StopRecorder() {
      stop = true;
      if (recorder.joinable()) recorder.join();
    }
  } stop_recorder{stop, recorder};

  int succeeded = 0;
  for (int run = 0; run < kRunsPerShard; ++run) {
    const e2e::Run result = Collect({"-q", "-t", "1"});
    ASSERT_FALSE(result.timed_out) << "run " << run;
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1) << "run " << run << ": " << result.err;
    if (result.exit_code == 0) ++succeeded;
  }
  stop = true;
  recorder.join();
  const long recorded = next - 1;

  // Nothing that was not accepted is gone from the table.
  const std::set<long> accepted = Accepted();
  const std::set<long> left = Left();
  for (long seq = 1; seq <= recorded; ++seq) {
    ASSERT_TRUE(accepted.contains(seq) || left.contains(seq)) << "operation " << seq << " was lost";
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_LT(succeeded, kRunsPerShard) << "the faults never struck";

  // A healthy service then gets the rest, and every recorded row arrived.
  receiver_.SetOptions({});
  receiver_.SetHandler([&](const receiver::Request& request) {
    Accept(request.body);
    return receiver::Reply{.status = 200};
  });
  const e2e::Run last = Collect({"-t", "60"});
  ASSERT_EQ(last.exit_code, 0) << last.err;
  EXPECT_THAT(Left(), ::testing::IsEmpty());
  const std::set<long> arrived = Accepted();
  for (long seq = 1; seq <= recorded; ++seq) ASSERT_TRUE(arrived.contains(seq)) << "operation " << seq;
}

// Collects killed at moments spread over their sending and deleting: none
// loses a row; the rows a killed run had sent and not yet deleted are at most
// those of its last batches; the host tool reads and records meanwhile as
// ever, whatever journal the kill left; and the run after the kills sends
// the rest, each row once, and leaves no journal beside the database.
TEST_F(CollectFaultsTest, CollectsKilledWhileDeletingLoseNothingAndLeaveNoJournal) {
  // About 11 MB: more than the nine killed runs can delete, each at most a
  // few batches (1,400 rows, then twice as many each time).
  constexpr long kRows = 60'000;
  db_.Exec("CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT, pad TEXT)");
  db_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
           ") INSERT INTO dral_cli_operations SELECT i, 'dral cluster list', printf('%.120c', 'x') FROM n");
  e2e::UsageDb host(db_path_);
  long recorded = kRows;

  for (int kill = 0; kill < 9; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const size_t before = receiver_.requests().size();
    // After the first, second or third batch arrived, and a little later
    // each round: in the middle of a send, a delete or a commit.
    const size_t arrived = before + 1 + static_cast<size_t>(kill % 3);
    const auto delay = std::chrono::microseconds(1'500 * (kill / 3));
    const e2e::Run run = dral::base::testing::RunWithClosedStreams(
        TELEMETRY_BIN, CollectArgs({"-q", "-t", "30"}), CollectEnv(), {}, [&](pid_t pid) {
          receiver_.WaitForRequests(arrived, std::chrono::seconds(20));
          std::this_thread::sleep_for(delay);
          ::kill(pid, SIGKILL);
        });
    ASSERT_FALSE(run.timed_out);

    const std::set<long> left = Left();
    const std::vector<receiver::Request> requests = receiver_.requests();
    std::set<long> received;
    for (const receiver::Request& request : requests) {
      for (long seq : Seqs(request.body)) received.insert(seq);
    }
    for (long seq = 1; seq <= recorded; ++seq) {
      ASSERT_TRUE(received.contains(seq) || left.contains(seq)) << "operation " << seq << " was lost";
    }
    // At most two accepted batches wait for their delete; a third may have
    // reached the service without its answer reaching the run.
    const size_t bounded = requests.size() < before + 3 ? before : requests.size() - 3;
    for (size_t i = before; i < bounded; ++i) {
      for (long seq : Seqs(requests[i].body)) {
        ASSERT_FALSE(left.contains(seq)) << "operation " << seq << " of request " << i << " was not deleted";
      }
    }
    // The host tool's connection opens, reads and records as ever.
    ASSERT_EQ(host.Count(), left.size());
    host.Exec("INSERT INTO dral_cli_operations VALUES (" + std::to_string(++recorded) + ", 'meanwhile', 'r')");
  }

  const size_t before = receiver_.requests().size();
  const e2e::Run last = Collect({"-q", "-t", "60"});
  ASSERT_EQ(last.exit_code, 0) << last.err;
  EXPECT_THAT(Left(), ::testing::IsEmpty());
  EXPECT_FALSE(e2e::Exists(db_path_ + "-journal"));
  const std::vector<receiver::Request> requests = receiver_.requests();
  std::multiset<long> sent_last;
  std::set<long> arrived;
  for (size_t i = 0; i < requests.size(); ++i) {
    for (long seq : Seqs(requests[i].body)) {
      arrived.insert(seq);
      if (i >= before) sent_last.insert(seq);
    }
  }
  for (long seq : sent_last) ASSERT_EQ(sent_last.count(seq), 1u) << "operation " << seq << " sent twice by one run";
  for (long seq = 1; seq <= recorded; ++seq) ASSERT_TRUE(arrived.contains(seq)) << "operation " << seq;
}

}  // namespace
