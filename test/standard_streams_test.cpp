// End-to-end: standard output and standard error that do not behave. A pipe
// that nobody reads never holds collect past its deadline and a second; a
// reader that went away (`collect 2>&1 | head -n 1`) never kills a run
// between the service's acceptance and the delete; and a command whose
// answer cannot be written to standard output fails and says why.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugin-runtime/base/fd.h"
#include "test/support/collect_fixture.h"

namespace {

using namespace std::chrono_literals;

// A pipe whose ends the test holds.
struct Pipe {
  dral::base::Fd read, write;
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read = dral::base::Fd(ends[0]);
    write = dral::base::Fd(ends[1]);
  }
  // Fills the pipe to the last byte, as a reader that stopped long ago
  // leaves it. Filled without waiting through our own end; the child's
  // descriptor blocks as an inherited one does.
  void Fill() {
    ::fcntl(write.get(), F_SETFL, O_NONBLOCK);
    const std::string page(4096, 'x');
    while (::write(write.get(), page.data(), page.size()) > 0) {
    }
    // Less than a page may still fit.
    while (::write(write.get(), "x", 1) > 0) {
    }
    ::fcntl(write.get(), F_SETFL, 0);
  }
  // What was written, once every writer has gone.
  std::string Drain() {
    write = dral::base::Fd();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(read.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
};

class StandardStreamsTest : public e2e::CollectFixture {
 protected:
  // `count` operations of about 200 bytes each.
  void Record(int count) {
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(seq INTEGER PRIMARY KEY, command TEXT)");
    db_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
             ") INSERT INTO dral_cli_operations SELECT i, printf('dral cluster %d %.180c', i, 'x') FROM n");
  }

  e2e::Run CollectWithStreams(const std::vector<std::string>& flags, const std::map<int, int>& streams) {
    return e2e::RunWithStreams(TELEMETRY_BIN, CollectArgs(flags), CollectEnv(), streams, 30s);
  }
};

TEST_F(StandardStreamsTest, CollectEndsByTheDeadlineWhateverStandardErrorDoes) {
  // 2,000 rows, about 400 KB: more than a pipe holds, in one level-4 line.
  Record(2'000);
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    receiver::Reply reply;
    bool filled;          // the pipe is full before the run starts
    bool stdout_as_well;  // 2>&1 onto the same pipe
  } cases[] = {
      // The main thread blocks on its first log line; then the watchdog
      // must not block on its own message.
      {"first log line into a full pipe", {}, {.status = 200}, true, false},
      {"first log line into a full pipe, 2>&1", {}, {.status = 200}, true, true},
      // One level-4 line holds the whole 256 KiB batch.
      {"the batch in a level-4 line, 500", {"--verbose", "4"}, {.status = 500}, false, true},
      // Nothing is logged during the run; its failure is printed after it.
      {"quiet, 500, the failure into a full pipe", {"-q"}, {.status = 500}, true, false},
      {"quiet, no answer, the failure into a full pipe", {"-q"}, {.status = 200, .delay = 60s}, true, false},
  };
  for (const Case& c : cases) {
    receiver_.SetHandler(receiver::Always(c.reply));
    Pipe nobody_reads;
    if (c.filled) nobody_reads.Fill();
    std::map<int, int> streams = {{2, nobody_reads.write.get()}};
    if (c.stdout_as_well) streams[1] = nobody_reads.write.get();
    // What the program takes to start and stop with nothing to do, on this
    // machine and build, now: the deadline starts only once it has started.
    const auto start_and_stop = e2e::RunWithStreams(TELEMETRY_BIN, {"version"}, {}, {}).elapsed;
    const e2e::Run run = CollectWithStreams(c.flags, streams);
    EXPECT_FALSE(run.timed_out) << c.name;
    EXPECT_EQ(run.exit_code, 1) << c.name;
    // The default deadline of 2 s, the watchdog's second and half a second.
    EXPECT_LT(run.elapsed, start_and_stop + 3500ms) << c.name;
    EXPECT_EQ(db_.Count(), 2'000u) << c.name;
  }
}

TEST_F(StandardStreamsTest, AReaderThatWentAwayNeverStopsTheDelete) {
  Record(100);
  struct Case {
    const char* name;
    std::function<e2e::Run()> collect;
  } cases[] = {
      // Deterministic: every write of the run finds the reader gone.
      {"2>&1 into a pipe whose reader has gone",
       [&] {
         Pipe gone;
         gone.read = dral::base::Fd();
         return CollectWithStreams({"--verbose", "4"}, {{1, gone.write.get()}, {2, gone.write.get()}});
       }},
      // As a user types it: head leaves after the first line, at whatever
      // point of the run that is.
      {"collect --verbose 4 2>&1 | head -n 1",
       [&] {
         return e2e::RunProgram(
             "/bin/sh", {"-c", "\"$0\" cli-usage-analytics collect --verbose 4 2>&1 | head -n 1", TELEMETRY_BIN},
             CollectEnv(), "", 30s);
       }},
  };
  for (const Case& c : cases) {
    const size_t before = receiver_.requests().size();
    const e2e::Run run = c.collect();
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.signal, 0) << c.name;
    ASSERT_EQ(receiver_.requests().size(), before + 1) << c.name;
    EXPECT_EQ(e2e::Seqs(receiver_.requests().back().body).size(), 100u) << c.name;
    // Accepted, so deleted: the next run has nothing to send.
    EXPECT_EQ(db_.Count(), 0u) << c.name;
    const e2e::Run next = Collect();
    EXPECT_EQ(next.exit_code, 0) << c.name << next.err;
    EXPECT_EQ(receiver_.requests().size(), before + 1) << c.name;
    Record(100);
  }
}

TEST_F(StandardStreamsTest, AnAnswerThatCannotBeWrittenFails) {
  const std::vector<std::vector<std::string>> commands = {
      {"info"},
      {"version"},
      {"describe"},
      {"--help"},
      {"cli-usage-analytics", "--help"},
      {"cli-usage-analytics", "status"},
      {"cli-usage-analytics", "update", "--opt-in"},
      {"cli-usage-analytics", "update", "--opt-out"},
  };
  struct Stdout {
    const char* name;
    std::function<dral::base::Fd()> open;
    const char* error;  // on standard error; none: the ordinary run
  } outputs[] = {
      {"/dev/full", [] { return dral::base::Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC)); },
       "Error: write /dev/stdout: no space left on device\n"},
      {"a pipe whose reader has gone",
       [] {
         Pipe gone;
         return std::move(gone.write);
       },
       "Error: write /dev/stdout: broken pipe\n"},
      {"/dev/null", [] { return dral::base::Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }, nullptr},
  };
  for (const Stdout& output : outputs) {
    for (const std::vector<std::string>& args : commands) {
      const std::string name = std::string(output.name) + ": " + args.back();
      const dral::base::Fd out = output.open();
      Pipe err;
      const e2e::Run run =
          e2e::RunWithStreams(TELEMETRY_BIN, args, {{"HOME", home_.path()}}, {{1, out.get()}, {2, err.write.get()}});
      const std::string said = err.Drain();
      if (output.error) {
        EXPECT_EQ(run.exit_code, 1) << name;
        EXPECT_EQ(said, output.error) << name;
      } else {
        EXPECT_EQ(run.exit_code, 0) << name;
        EXPECT_EQ(said, "") << name;
      }
    }
  }
}

}  // namespace
