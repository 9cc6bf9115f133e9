/*
 * Runs database::Drainer against real SQLite files in a scratch directory, mostly with an uploader
 * that records each body and answers as the test sets it. A typical test builds a table through
 * UsageDb, calls the fixture's Drain or Preview, and then compares the bodies handed over, the
 * rows left behind and the log text. Writer, log buffer and path are shared by the runs within one
 * test, so bodies add up from run to run unless the test clears them. The hook `during` fires
 * inside Write, so a test can change or lock the database while a batch is at the service. One
 * test drives internal::Database directly, and one uploads through lumbrook::Writer to a local
 * receiver.
 */
#include "cmd/plugin/telemetry/database/drainer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "cmd/plugin/telemetry/database/internal/service_wait.h"
#include "cmd/plugin/telemetry/database/internal/sqlite.h"
#include "cmd/plugin/telemetry/database/testing/usage_db.h"
#include "cmd/plugin/telemetry/lumbrook/writer.h"
#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/http/testing/receiver.h"
#include "plugin-runtime/http/testing/test_ca.h"
#include "plugin-runtime/log/writer.h"

namespace database {
namespace {

using ::testing::HasSubstr;

constexpr char kTable[] = "dral_cli_operations";

using database::testing::UsageDb;

// Records every batch and answers as told; `during` runs inside the upload.
class StandInWriter : public BatchWriter {
 public:
  // Counts the call before deciding, so `readied` includes refusals. A test can thus tell a
  // drainer that was turned away (1) from one that never asked (0).
  dral::errors::Status Ready() override {
    ++readied;
    if (not_ready) return std::unexpected(*not_ready);
    return {};
  }
  // The body is copied first, then the hook runs, then the answer is given. A refused batch is
  // therefore in `bodies` too, and whatever the hook does to the database happens before the
  // drainer learns the outcome.
  dral::errors::Status Write(const dral::deadline::Deadline&, std::string_view body) override {
    bodies.emplace_back(body);
    if (during) during();
    if (fail) return dral::errors::New("send failed with the following status code: 500");
    return {};
  }
  // Hands back what the test stored; Write doesn't change it. An advice set for one run holds for
  // the next until the test replaces it.
  ServiceAdvice Advice() const override { return advice; }
  std::vector<std::string> bodies;
  // The default value asks for no wait: a failed drain with it leaves no wait record.
  ServiceAdvice advice;
  std::function<void()> during;
  bool fail = false;
  int readied = 0;
  // When set, Ready fails with this error, and its text is what the drainer logs as the cause.
  std::optional<dral::errors::Error> not_ready;
};

class DrainerTest : public ::testing::Test {
 protected:
  // The callback appends to this fixture's `log_` through `this`, so it must not outlive the
  // fixture; TearDown takes it away.
  void SetUp() override {
    dral::logging::DefaultWriter().SetStderr([this](std::string_view s) { log_ += s; });
  }
  // Removing the callback keeps later log lines from reaching a destroyed fixture. Verbosity goes
  // back to 3 because several tests raise it to 4, which would add lines to the exact log texts
  // that other tests expect.
  void TearDown() override {
    dral::logging::DefaultWriter().SetStderr(nullptr);
    dral::logging::SetVerbosity(3);
  }

  // Builds a new Drainer for each call, so two runs in a test share nothing through the drainer
  // itself, only through the files on disk and `writer_`. The deadline starts here and covers the
  // whole run; tests about locks pass a short limit so that the wait for a lock ends soon.
  dral::errors::Status Drain(const std::string& path, bool opt_in = true,
                             std::chrono::nanoseconds limit = std::chrono::seconds(20)) {
    const dral::logging::LoggerImpl log = dral::logging::NewLogger().V(1).WithName("database_drainer");
    Drainer drainer = NewDrainer(writer_, log, NewDrainConfig(opt_in, path));
    const auto d = dral::deadline::Deadline::After(limit);
    return drainer.Drain(d);
  }

  // Uses the same `writer_` and logger name as Drain, so the bodies of a preview and of a drain
  // land in one list and can be compared directly.
  dral::errors::Status Preview(const std::string& path, bool opt_in) {
    const dral::logging::LoggerImpl log = dral::logging::NewLogger().V(1).WithName("database_drainer");
    Drainer drainer = NewDrainer(writer_, log, NewDrainConfig(opt_in, path));
    const auto d = dral::deadline::Deadline::After(std::chrono::seconds(20));
    return drainer.Preview(d);
  }

  // Gives "success" for a good status, so one string comparison covers both outcomes and a failed
  // check prints the actual message.
  std::string Error(const dral::errors::Status& status) { return status ? "success" : status.error().message(); }

  dral::base::testing::ScratchDir dir_;
  // Initialised from `dir_`, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const std::string path_ = dir_.path() + "/usage.db";
  StandInWriter writer_;
  std::string log_;
};

// The missing path shows that opting out returns before the database is opened, since no file
// appears. The empty log shows that it also returns before the first info line.
TEST_F(DrainerTest, OptedOutTouchesNothing) {
  EXPECT_EQ(Error(Drain(dir_.path() + "/missing.db", /*opt_in=*/false)), "success");
  EXPECT_FALSE(dral::base::testing::Exists(dir_.path() + "/missing.db"));
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(a); INSERT INTO dral_cli_operations VALUES (1)");
  EXPECT_EQ(Error(Drain(path_, /*opt_in=*/false)), "success");
  EXPECT_EQ(db.Count(), 1u);
  EXPECT_TRUE(writer_.bodies.empty());
  EXPECT_EQ(log_, "");
}

TEST_F(DrainerTest, SendsEveryRowThenDeletesIt) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(i INTEGER, r REAL, t TEXT, b BLOB, n, e BLOB, flag BOOLEAN)");
  db.Exec("INSERT INTO dral_cli_operations VALUES (1, 2.5, 'x', X'0102', NULL, X'', 1)");
  db.Exec("INSERT INTO dral_cli_operations VALUES (-7, 1e21, '<a&b>', X'616263', 'z', NULL, 0)");
  EXPECT_EQ(Error(Drain(path_)), "success");
  ASSERT_EQ(writer_.bodies.size(), 1u);
  // Keys are in byte order, not in column order: "@table" first, then b, e, flag and so on. Blobs
  // become base64 (bytes 01 02 give AQI=), an empty blob and NULL both give null, a BOOLEAN stays
  // the stored number, 1e21 is written 1e+21, and <, > and & are escaped.
  EXPECT_EQ(writer_.bodies[0],
            R"([{"@table":"dral_cli_operations","b":"AQI=","e":null,"flag":1,"i":1,"n":null,"r":2.5,"t":"x"},)"
            R"({"@table":"dral_cli_operations","b":"YWJj","e":null,"flag":0,"i":-7,"n":"z","r":1e+21,)"
            R"("t":"\u003ca\u0026b\u003e"}])");
  EXPECT_EQ(db.Count(), 0u);
  // Compared as a whole, so the order is fixed too: the cleaning lines come after the line that
  // reports the data sent.
  EXPECT_EQ(log_,
            "[database_drainer] [i] draining database...\n"
            "[database_drainer] [i] collecting data from table table_name=\"dral_cli_operations\"\n"
            "[database_drainer] [i] sending data to Lum Brook table_name=\"dral_cli_operations\"\n"
            "[database_drainer] [i] successfully sent telemetry data table_name=\"dral_cli_operations\"\n"
            "[database_drainer] [i] cleaning data from table table_name=\"dral_cli_operations\"\n"
            "[database_drainer] [i] successfully cleaned data from table table_name=\"dral_cli_operations\"\n"
            "[database_drainer] [i] Database drained successfully\n");
}

TEST_F(DrainerTest, TimeColumnsByDeclaredType) {
  UsageDb db(path_);
  db.Exec(
      "CREATE TABLE dral_cli_operations(a DATETIME, b date, c TIMESTAMP, d DATETIME(3), e TEXT, f DATETIME, "
      "g DATE)");
  db.Exec(
      "INSERT INTO dral_cli_operations VALUES ('2024-05-01 10:20:30', '2024-05-01Z', "
      "'2024-05-01T10:20:30.250+02:00', '2024-05-01 10:20:30', '2024-05-01', 1714558830, 'yesterday')");
  ASSERT_EQ(Error(Drain(path_)), "success");
  ASSERT_EQ(writer_.bodies.size(), 1u);
  // Conversion goes by the declared type, in either letter case, and needs an exact match:
  // DATETIME(3) and TEXT columns pass through unchanged. A time without a zone gets Z, a date gets
  // midnight, and the fraction .250 is shortened to .25. Values in a time column that aren't time
  // text, here a number and 'yesterday', are sent as stored.
  EXPECT_EQ(writer_.bodies[0],
            R"([{"@table":"dral_cli_operations","a":"2024-05-01T10:20:30Z","b":"2024-05-01T00:00:00Z",)"
            R"("c":"2024-05-01T10:20:30.25+02:00","d":"2024-05-01 10:20:30","e":"2024-05-01","f":1714558830,)"
            R"("g":"yesterday"}])");
}

TEST_F(DrainerTest, TableNameOverridesAColumnCalledAtTable) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(\"@table\" TEXT, \"1\" INTEGER, _u INTEGER, Z INTEGER)");
  db.Exec("INSERT INTO dral_cli_operations VALUES ('mine', 1, 2, 3)");
  ASSERT_EQ(Error(Drain(path_)), "success");
  ASSERT_EQ(writer_.bodies.size(), 1u);
  // The value 'mine' is replaced by the table name, and the key occurs once. The rest pins byte
  // order across character classes: "1" (0x31), "@" (0x40), "Z" (0x5A), "_" (0x5F).
  EXPECT_EQ(writer_.bodies[0], R"([{"1":1,"@table":"dral_cli_operations","Z":3,"_u":2}])");
}

TEST_F(DrainerTest, OnlyTheOperationsTableIsRead) {
  UsageDb db(path_);
  // SQLite resolves table names without regard to case, so a query for dral_cli_operations would
  // also reach DRAL_CLI_OPERATIONS. The drainer has to compare the stored name exactly before it
  // reads.
  for (const char* other : {"DRAL_CLI_OPERATIONS", "dral_cli_operations_old", "unrelated"}) {
    db.Exec(std::string("CREATE TABLE \"") + other + "\"(a); INSERT INTO \"" + other + "\" VALUES (1)");
  }
  EXPECT_EQ(Error(Drain(path_)), "success");
  EXPECT_TRUE(writer_.bodies.empty());
  EXPECT_EQ(log_,
            "[database_drainer] [i] draining database...\n"
            "[database_drainer] [i] Database drained successfully\n");
  for (const char* other : {"DRAL_CLI_OPERATIONS", "dral_cli_operations_old", "unrelated"}) {
    EXPECT_EQ(db.Count(other), 1u) << other;
  }

  // An empty operations table: read, but nothing sent or deleted. (Table
  // names differing in case only cannot coexist.)
  db.Exec("DROP TABLE DRAL_CLI_OPERATIONS; CREATE TABLE dral_cli_operations(a)");
  // Dropped so that the check for "cleaning" below concerns the second run alone.
  log_.clear();
  EXPECT_EQ(Error(Drain(path_)), "success");
  EXPECT_TRUE(writer_.bodies.empty());
  EXPECT_THAT(log_, Not(HasSubstr("cleaning")));
}

TEST_F(DrainerTest, AFailedUploadKeepsTheRowsForTheNextRun) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER); INSERT INTO dral_cli_operations VALUES (1), (2)");
  writer_.fail = true;
  dral::logging::SetVerbosity(4);
  EXPECT_EQ(Error(Drain(path_)), "failed to send data");
  EXPECT_EQ(db.Count(), 2u);
  // At verbosity 4 a refused batch is logged with its content, so the texts below contain the rows
  // themselves.
  EXPECT_THAT(log_, HasSubstr("[x] failed to send data to Lum Brook: send failed with the following status code: "
                              "500 table=\"dral_cli_operations\" data="));
  EXPECT_THAT(log_, HasSubstr("[x] Failed to send data: [{\"@table\":\"dral_cli_operations\",\"n\":1},"
                              "{\"@table\":\"dral_cli_operations\",\"n\":2}], \ntable: dral_cli_operations: "
                              "failed to send telemetry data\n"));

  db.Exec("INSERT INTO dral_cli_operations VALUES (3)");
  writer_.fail = false;
  EXPECT_EQ(Error(Drain(path_)), "success");
  ASSERT_EQ(writer_.bodies.size(), 2u);
  // Index 1, because the refused body of the first run is at index 0. The rows that stayed behind
  // go out again together with row 3, in recorded order.
  EXPECT_EQ(writer_.bodies[1], R"([{"@table":"dral_cli_operations","n":1},{"@table":"dral_cli_operations","n":2},)"
                               R"({"@table":"dral_cli_operations","n":3}])");
  EXPECT_EQ(db.Count(), 0u);
}

TEST_F(DrainerTest, RowsRecordedDuringTheUploadStay) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, command TEXT)");
  db.Exec("INSERT INTO dral_cli_operations(command) VALUES ('a'), ('b')");
  // The host tool records while the batch is on its way: this needs the
  // write lock, so the drainer must not hold one now.
  writer_.during = [&] { db.Exec("INSERT INTO dral_cli_operations(command) VALUES ('recorded meanwhile')"); };
  ASSERT_EQ(Error(Drain(path_)), "success");
  // The new row gets id 3, next after the two that were read. A delete without an upper bound
  // would take it although it was never sent.
  EXPECT_EQ(db.Column("SELECT command FROM dral_cli_operations"), std::vector<std::string>{"recorded meanwhile"});
}

TEST_F(DrainerTest, DeletesByRowidEvenWhenAColumnHidesTheName) {
  UsageDb db(path_);
  // Rows that are not in one run of rowids, and a column called "rowid".
  db.Exec("CREATE TABLE dral_cli_operations(rowid TEXT, v INTEGER)");
  // The gap between 5 and 9 matters: the hook below records rowid 7 during the upload, so a delete
  // of the whole range 5 to 10 would lose a row that was never sent. Rowids 9 and 10 do form a
  // run.
  db.Exec("INSERT INTO dral_cli_operations(_rowid_, rowid, v) VALUES (5, 'five', 1), (9, 'nine', 2), (10, 'ten', 3)");
  writer_.during = [&] { db.Exec("INSERT INTO dral_cli_operations(_rowid_, rowid, v) VALUES (7, 'new', 4)"); };
  ASSERT_EQ(Error(Drain(path_)), "success");
  EXPECT_EQ(writer_.bodies.at(0), R"([{"@table":"dral_cli_operations","rowid":"five","v":1},)"
                                  R"({"@table":"dral_cli_operations","rowid":"nine","v":2},)"
                                  R"({"@table":"dral_cli_operations","rowid":"ten","v":3}])");
  // In this table `rowid` is the text column, so the query returns 'new', the value of the row
  // recorded under rowid 7.
  EXPECT_EQ(db.Column("SELECT rowid FROM dral_cli_operations"), std::vector<std::string>{"new"});
}

// Tables whose rowid does not name a row for good, or cannot be named: the
// host tool records a row and another process runs VACUUM while a batch is
// at the service. Exactly the rows sent are deleted, and the next drain sends
// the rest, each row once.
TEST_F(DrainerTest, RowsWithoutAStableRowidAreDeletedByWhatNamesThem) {
  // Each case needs another way to name a row: a key without a rowid, a bare rowid, a key beside a
  // rowid, and a key where the rowid can't be reached. In the last one, `INT` rather than
  // `INTEGER` matters: only the latter would make the column an alias of the rowid.
  const struct {
    const char* name;
    const char* create;
    const char* insert;  // ?1 is a number
  } cases[] = {
      {"WITHOUT ROWID", "CREATE TABLE dral_cli_operations(k TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID",
       "INSERT INTO dral_cli_operations VALUES ('k' || printf('%03d', ?1), ?1)"},
      {"no primary key", "CREATE TABLE dral_cli_operations(n INTEGER, t TEXT)",
       "INSERT INTO dral_cli_operations VALUES (?1, 'same')"},
      {"a text primary key", "CREATE TABLE dral_cli_operations(k TEXT PRIMARY KEY, n INTEGER)",
       "INSERT INTO dral_cli_operations VALUES ('k' || printf('%03d', ?1), ?1)"},
      {"columns hide every name of the rowid, a key without NULLs",
       "CREATE TABLE dral_cli_operations(rowid, oid, _rowid_, n INT NOT NULL PRIMARY KEY)",
       "INSERT INTO dral_cli_operations VALUES (NULL, 'x', ?1 % 2, ?1)"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new file; the previous connection closed at the end of its loop
    // pass.
    std::filesystem::remove(path_);
    writer_.bodies.clear();
    UsageDb db(path_);
    db.Exec(c.create);
    auto insert = [&](int64_t n) { db.Insert(c.insert, {n}); };
    // Rows 2, 4, 5 and 6 remain after the delete below. In the table without a key, should VACUUM
    // number them and the new row 1 to 5, the old rowids 2, 4, 5 and 6 would name rows 4, 6 and
    // 100 and no row at all: a delete by remembered rowid would lose row 100 unsent and leave 2
    // and 5 to be sent twice.
    for (int64_t n = 1; n <= 6; ++n) insert(n);
    // Gaps, so that VACUUM gives rowids anew.
    db.Exec("DELETE FROM dral_cli_operations WHERE n IN (1, 3)");
    // Clears itself after one call, or the second drain would record a further row while sending
    // and the table wouldn't end up empty.
    writer_.during = [&] {
      insert(100);
      db.Exec("VACUUM");
      writer_.during = nullptr;
    };
    ASSERT_EQ(Error(Drain(path_)), "success") << c.name;
    ASSERT_EQ(writer_.bodies.size(), 1u) << c.name;
    EXPECT_EQ(db.Column("SELECT n FROM dral_cli_operations ORDER BY n"), std::vector<std::string>{"100"}) << c.name;
    ASSERT_EQ(Error(Drain(path_)), "success") << c.name;
    ASSERT_EQ(writer_.bodies.size(), 2u) << c.name;
    // Only the row recorded meanwhile.
    EXPECT_THAT(writer_.bodies[1], HasSubstr("\"n\":100")) << c.name;
    // "},{" separates two rows in a batch, so its absence means that the body holds a single row.
    EXPECT_THAT(writer_.bodies[1], Not(HasSubstr("},{"))) << c.name;
    EXPECT_EQ(db.Count(), 0u) << c.name;
  }
}

// Tables whose columns hide every name of the rowid, where no key without
// NULLs names the rows either: only every column's value would, and rows
// equal under IS but not byte for byte (1 and 1.0) could never be deleted
// exactly. Nothing of them is sent, and the drain fails.
TEST_F(DrainerTest, TablesWhoseRowsNothingNamesAreNotSent) {
  // The second table has a primary key, but one without NOT NULL. SQLite accepts NULLs in such a
  // key, and several rows may hold one, so it doesn't name a row either. The first two rows below
  // differ in 1 against 1.0, which IS treats as equal.
  for (const char* create : {"CREATE TABLE dral_cli_operations(rowid, oid, _rowid_)",
                             "CREATE TABLE dral_cli_operations(rowid, oid, _rowid_ PRIMARY KEY)"}) {
    std::filesystem::remove(path_);
    writer_.bodies.clear();
    UsageDb db(path_);
    db.Exec(create);
    db.Exec("INSERT INTO dral_cli_operations VALUES (1, 2, 3), (1.0, 2, 4), (NULL, NULL, 'z')");
    // Kept to compare the whole file after the drain: a refused table must leave no trace on disk,
    // not even a changed header.
    const std::string before = dral::base::testing::ReadFile(path_);
    EXPECT_EQ(Error(Drain(path_)), "failed to send data") << create;
    EXPECT_TRUE(writer_.bodies.empty()) << create;
    EXPECT_EQ(dral::base::testing::ReadFile(path_), before) << create;
    EXPECT_EQ(Error(Preview(path_, true)), "failed to send data") << create;
    EXPECT_TRUE(writer_.bodies.empty()) << create;
  }
}

// Tables read by key go in bounded batches like any other, in key order,
// each row once.
TEST_F(DrainerTest, TableWithoutRowidGoesInBatches) {
  UsageDb db(path_);
  // The key order (b, a) differs from the column order. The rows below fill it without duplicates:
  // i = 3, 4, 5 give (1, a), (1, b), (1, c).
  db.Exec("CREATE TABLE dral_cli_operations(a TEXT, b INTEGER, pad TEXT, PRIMARY KEY (b, a)) WITHOUT ROWID");
  db.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO dral_cli_operations SELECT char(97 + i % 3), i / 3, printf('%.200c', 'x') FROM n");
  ASSERT_EQ(Error(Drain(path_)), "success");
  // The padding alone is 3000 times 200 = 600,000 bytes, more than the 262,144 allowed for the
  // first batch, so at least two batches are needed.
  ASSERT_GT(writer_.bodies.size(), 1u);
  EXPECT_LE(writer_.bodies[0].size(), 256u << 10);
  std::string all;
  for (const std::string& body : writer_.bodies) all += body;
  size_t rows = 0;
  // Each row's object has one "@table" key and the padding can't contain it, so counting the key
  // counts the rows over all batches.
  for (size_t at = all.find("\"@table\""); at != std::string::npos; at = all.find("\"@table\"", at + 1)) ++rows;
  EXPECT_EQ(rows, 3000u);
  EXPECT_EQ(db.Count(), 0u);
}

// The smallest rowid there is belongs to a row like any other.
TEST_F(DrainerTest, RowWithTheSmallestRowidIsSent) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, n INTEGER)");
  // Both ends of the 64-bit range. A reader that begins with "greater than the smallest value"
  // would skip the first row, and one that steps on by adding 1 to the last rowid would overflow
  // after the second.
  db.Exec("INSERT INTO dral_cli_operations VALUES (-9223372036854775808, 1), (9223372036854775807, 2)");
  ASSERT_EQ(Error(Drain(path_)), "success");
  EXPECT_EQ(writer_.bodies.at(0), R"([{"@table":"dral_cli_operations","id":-9223372036854775808,"n":1},)"
                                  R"({"@table":"dral_cli_operations","id":9223372036854775807,"n":2}])");
  EXPECT_EQ(db.Count(), 0u);
}

// A row that cannot be sent stays behind and fails the run; the rows around
// it go on.
TEST_F(DrainerTest, RowsThatCannotBeSentStayAndTheOthersGoOn) {
  // Each case fails at a different stage. 9e999 overflows to infinity, which JSON can't express.
  // The 5 MiB blob fails while the row is read; SQLite's default length limit is far higher, so
  // the drain's connection must set a lower one. The third value reads well, but each control
  // character takes six bytes in JSON: 700,000 of them give 4,200,000 bytes, just over the
  // 4,194,304 of a batch.
  const struct {
    const char* name;
    std::function<void(UsageDb&)> poison;  // turns row 2 of 3 into a row that cannot be sent
    // Says how the row is identified: by its data for the infinite float, which has been read and
    // is short, and by its rowid for the two oversized values.
    std::string logged;
  } cases[] = {
      {"an infinite float", [](UsageDb& db) { db.Exec("UPDATE dral_cli_operations SET v = 9e999 WHERE n = 2"); },
       "[x] failed to marshal object: json: unsupported value: +Inf table=\"dral_cli_operations\" "
       "data=\"[{\\\"@table\\\":\\\"dral_cli_operations\\\",\\\"n\\\":2,\\\"v\\\":+Inf}]\"\n"},
      {"a value over SQLite's length limit",
       [](UsageDb& db) { db.Exec("UPDATE dral_cli_operations SET v = zeroblob(5 << 20) WHERE n = 2"); },
       "[x] failed to scan row: string or blob too big table=\"dral_cli_operations\" row=\"rowid 2\"\n"},
      {"a text whose JSON passes the body bound",
       [](UsageDb& db) { db.Exec("UPDATE dral_cli_operations SET v = printf('%.700000c', char(1)) WHERE n = 2"); },
       "[x] failed to marshal object: row too long for one batch table=\"dral_cli_operations\" row=\"rowid 2\"\n"},
  };
  dral::logging::SetVerbosity(4);
  for (const auto& c : cases) {
    std::filesystem::remove(path_);
    writer_.bodies.clear();
    log_.clear();
    UsageDb db(path_);
    db.Exec("CREATE TABLE dral_cli_operations(n INTEGER, v)");
    db.Exec("INSERT INTO dral_cli_operations VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    c.poison(db);
    // The first run sends rows 1 and 3 and deletes them; the second finds only row 2 and fails
    // again without sending. That is why one body is expected after both runs.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(Error(Drain(path_)), "failed to send data") << c.name;
      EXPECT_EQ(db.Column("SELECT n FROM dral_cli_operations"), std::vector<std::string>{"2"}) << c.name;
    }
    ASSERT_EQ(writer_.bodies.size(), 1u) << c.name;
    EXPECT_EQ(writer_.bodies[0],
              R"([{"@table":"dral_cli_operations","n":1,"v":"a"},{"@table":"dral_cli_operations","n":3,"v":"c"}])")
        << c.name;
    EXPECT_THAT(log_, HasSubstr(c.logged)) << c.name;
    EXPECT_THAT(log_, HasSubstr("\ntable: dral_cli_operations: failed to send telemetry data\n")) << c.name;
  }
}

TEST_F(DrainerTest, AWriterThatCannotGetReadySendsNothing) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER)");
  writer_.not_ready = dral::errors::Error("libcurl.so.4: cannot open shared object file: No such file or directory");
  dral::logging::SetVerbosity(4);
  // Nothing to send: the writer is not even asked.
  EXPECT_EQ(Error(Drain(path_)), "success");
  EXPECT_EQ(writer_.readied, 0);

  db.Exec("INSERT INTO dral_cli_operations VALUES (1), (2)");
  EXPECT_EQ(Error(Drain(path_)), "failed to send telemetry data");
  // One call in total: the empty table above didn't cause one, and the refusal here isn't retried.
  // Ready comes before any Write, so no body was recorded.
  EXPECT_EQ(writer_.readied, 1);
  EXPECT_TRUE(writer_.bodies.empty());
  EXPECT_EQ(db.Count(), 2u);
  EXPECT_THAT(log_, HasSubstr("[x] failed to load the HTTP client: libcurl.so.4: cannot open shared object file: "
                              "No such file or directory\n"));
}

// The debug view.
TEST_F(DrainerTest, PreviewHandsOverWhatADrainThenSendsAndKeepsEveryRow) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, command TEXT, at DATETIME, r REAL)");
  // About 700 KiB: more than one batch.
  db.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO dral_cli_operations(command, at, r) "
      "SELECT printf('dral <%d> & %.200c', i, 'x'), '2024-05-01 10:20:30', i / 7.0 FROM n");
  // Opting in must make no difference to a preview. The row count is checked after each pass
  // because the second pass and the drain below need the full table.
  for (bool opt_in : {false, true}) {
    writer_.bodies.clear();
    EXPECT_EQ(Error(Preview(path_, opt_in)), "success");
    EXPECT_GT(writer_.bodies.size(), 1u);
    EXPECT_EQ(db.Count(), 3000u);
  }
  // A preview hands over bodies without calling Ready.
  EXPECT_EQ(writer_.readied, 0);
  // The table is read, but nothing drained, sent or deleted.
  for (const char* untrue : {"draining", "drained", "sending", "sent", "cleaning", "cleaned"}) {
    EXPECT_THAT(log_, Not(HasSubstr(untrue)));
  }
  EXPECT_THAT(log_, HasSubstr("collecting data from table"));

  // Copied before clearing, since the drain below fills the same vector.
  const std::vector<std::string> previewed = writer_.bodies;
  writer_.bodies.clear();
  ASSERT_EQ(Error(Drain(path_)), "success");
  // Compares whole bodies in order, so the limits between batches must agree as well as the rows.
  EXPECT_EQ(writer_.bodies, previewed);
  EXPECT_EQ(db.Count(), 0u);
}

TEST_F(DrainerTest, PreviewFailsAsADrainWould) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(r REAL); INSERT INTO dral_cli_operations VALUES (1), (9e999)");
  EXPECT_EQ(Error(Preview(path_, false)), "failed to send data");
  // The good row is still handed over although its neighbour can't be encoded. The REAL value 1.0
  // is written as 1.
  EXPECT_EQ(writer_.bodies, std::vector<std::string>{R"([{"@table":"dral_cli_operations","r":1}])"});
  EXPECT_EQ(Error(Preview(dir_.path() + "/missing.db", false)), "failed to connect to database");
  EXPECT_EQ(db.Count(), 2u);
}

TEST_F(DrainerTest, ADeleteThatCannotGetTheLockKeepsTheRows) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER); INSERT INTO dral_cli_operations VALUES (1)");
  UsageDb blocker(path_);
  // The lock is taken while the batch is at the service, after the drain has shown that it can
  // write. The upload succeeds, then the delete waits for the lock until the 500 ms are over.
  writer_.during = [&] { blocker.Exec("BEGIN EXCLUSIVE"); };
  dral::logging::SetVerbosity(4);
  // A different message from that of a failed upload: the service did accept the batch, but its
  // row is still in the table.
  EXPECT_EQ(Error(Drain(path_, true, std::chrono::milliseconds(500))), "failed to drain database");
  EXPECT_THAT(log_, HasSubstr("[x] failed to clean data from table: "));
  EXPECT_THAT(log_, HasSubstr("[x] failure in cleaning data: failed to clean data from the table "
                              "table=\"dral_cli_operations\"\n"));
  // Needed before counting, as an exclusive lock keeps other connections from reading too, at
  // least with a rollback journal.
  blocker.Exec("COMMIT");
  EXPECT_EQ(db.Count(), 1u);
}

// Before anything is sent, a drain proves that it could delete: it takes the
// write lock and writes the first page unchanged, then rolls back. The file
// stays byte for byte as it was (a commit would count a change in its
// header), whatever its user version.
TEST_F(DrainerTest, TheProofOfWriteLeavesTheFileAsItWas) {
  // The UsageDb is a temporary and closes at the end of this statement, so between the two reads
  // of the file only the drain has it open.
  UsageDb(path_).Exec("PRAGMA user_version = -5; CREATE TABLE dral_cli_operations(n INTEGER)");
  const std::string before = dral::base::testing::ReadFile(path_);
  EXPECT_EQ(Error(Drain(path_)), "success");
  EXPECT_EQ(dral::base::testing::ReadFile(path_), before);
  // A journal left behind could make the next connection roll the file back.
  EXPECT_FALSE(dral::base::testing::Exists(path_ + "-journal"));
}

// A write lock that another connection holds through the whole run: the
// drain cannot show that it could delete, and sends nothing. The debug view,
// which deletes nothing, does not ask and reads all the same.
TEST_F(DrainerTest, AWriteLockHeldThroughTheRunSendsNothing) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER); INSERT INTO dral_cli_operations VALUES (1)");
  UsageDb writer(path_);
  // BEGIN IMMEDIATE takes the write lock but lets others read, so the drain fails on its proof of
  // write while the preview below succeeds. This `writer` is a database connection, not the
  // uploader `writer_`.
  writer.Exec("BEGIN IMMEDIATE");
  dral::logging::SetVerbosity(4);
  EXPECT_EQ(Error(Drain(path_, true, std::chrono::milliseconds(300))), "failed to connect to database");
  EXPECT_THAT(log_, HasSubstr("[x] failed to open database: database is locked\n"));
  EXPECT_TRUE(writer_.bodies.empty());
  EXPECT_EQ(Error(Preview(path_, false)), "success");
  EXPECT_EQ(writer_.bodies.size(), 1u);
  writer.Exec("ROLLBACK");
  EXPECT_EQ(db.Count(), 1u);
}

TEST_F(DrainerTest, ExpiredDeadlineFailsToConnect) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER); INSERT INTO dral_cli_operations VALUES (1)");
  dral::logging::SetVerbosity(4);
  EXPECT_EQ(Error(Drain(path_, true, std::chrono::nanoseconds(0))), "failed to connect to database");
  // The whole log: with no time left, the run fails on listing the tables, before any info line,
  // and first logs the cause and then the database path.
  EXPECT_EQ(log_,
            "[x] failed to query table names: deadline exceeded\n"
            "[x] failed to list table in database " +
                path_ + ": failed to connect to database\n");
  EXPECT_EQ(db.Count(), 1u);
}

TEST_F(DrainerTest, TheDeadlineInterruptsARunningStatement) {
  UsageDb(path_).Exec("CREATE TABLE t(a)");
  const auto d = dral::deadline::Deadline::After(std::chrono::milliseconds(100));
  // The deadline is given once, at Open, and then governs the statements prepared on this
  // connection.
  auto db = internal::Database::Open(path_, d);
  ASSERT_TRUE(db.has_value()) << db.error().message();
  // Never ends by itself.
  auto endless = db->Prepare("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
  ASSERT_TRUE(endless.has_value());
  // Blocks for about the 100 ms of the deadline. A statement cut off while running reports
  // "interrupted"; one refused before it starts, as below, reports "deadline exceeded".
  auto step = endless->Step();
  ASSERT_FALSE(step.has_value());
  EXPECT_EQ(step.error().message(), "interrupted");
  // And nothing starts any more.
  auto next = db->Prepare("SELECT 1");
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error().message(), "deadline exceeded");
}

TEST_F(DrainerTest, WhatIsNotADatabaseFailsToConnect) {
  // Filled with 'x' throughout, so it isn't rejected for being short or empty but for lacking
  // SQLite's file header.
  dral::base::testing::WriteFile(dir_.path() + "/text.db", std::string(4096, 'x'));
  ASSERT_EQ(::mkfifo((dir_.path() + "/pipe.db").c_str(), 0600), 0);
  ::mkdir((dir_.path() + "/dir.db").c_str(), 0700);
  for (const char* name : {"/text.db", "/pipe.db", "/dir.db", "/missing.db"}) {
    // The pipe has no writer: reading it would wait for ever.
    EXPECT_EQ(Error(Drain(dir_.path() + name)), "failed to connect to database") << name;
  }
  EXPECT_TRUE(writer_.bodies.empty());
}

TEST_F(DrainerTest, APathWithANulByteNamesNoFile) {
  // The system would see only the part before the NUL, a real database.
  UsageDb(dir_.path() + "/usage.db")
      .Exec("CREATE TABLE dral_cli_operations(v); INSERT INTO dral_cli_operations VALUES (1)");
  // The NUL is added as a std::string of length 1, because a string literal would end at it and
  // the path would lose that byte.
  EXPECT_EQ(Error(Drain(dir_.path() + "/usage.db" + std::string(1, '\0') + ".other")), "failed to connect to database");
  EXPECT_TRUE(writer_.bodies.empty());
}

TEST_F(DrainerTest, PathsAreFileNamesNeverUris) {
  // SQLite would read these names as a URI and as an in-memory database.
  const std::string uri_name = "file:usage.db?mode=memory";
  // Both names are relative, and adding a directory would stop SQLite from treating them
  // specially, so the process has to work inside the scratch directory.
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  for (const std::string& name : {uri_name, std::string(":memory:")}) {
    writer_.bodies.clear();
    {
      // The file that the URI's path part names. If the drain read the name as a URI, it would not
      // find the row 'real'. The table may already exist, as the second pass uses the same file.
      UsageDb decoy(dir_.path() + "/usage.db");
      decoy.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(v); INSERT INTO dral_cli_operations VALUES ('decoy')");
      // With the directory in front, the name is an ordinary path, so this creates a file
      // literally called that. The block closes both connections before the drain starts.
      UsageDb real(dir_.path() + "/" + name);
      real.Exec("CREATE TABLE dral_cli_operations(v); INSERT INTO dral_cli_operations VALUES ('real')");
    }
    ASSERT_EQ(Error(Drain(name)), "success") << name;
    ASSERT_EQ(writer_.bodies.size(), 1u) << name;
    EXPECT_EQ(writer_.bodies[0], R"([{"@table":"dral_cli_operations","v":"real"}])") << name;
  }
  // The working directory belongs to the whole process; this leaves the scratch directory before
  // it is removed.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(DrainerTest, UploadsThroughTheRealWriter) {
  auto ca = receiver::TestCa::Create();
  ca->WriteCaFile(dir_.path() + "/ca.pem");
  const dral::base::testing::ScopedEnv trust("SSL_CERT_FILE", dir_.path() + "/ca.pem");
  receiver::Receiver service(ca->Issue({"127.0.0.1"}));
  lumbrook::Writer writer = lumbrook::NewWriter(service.url(), "/lb/api/collectors/dral-cli.v0/batch");

  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(command TEXT); INSERT INTO dral_cli_operations VALUES ('login')");
  // The 503 carries no Retry-After here, so no pause is recorded and the second drain may send at
  // once. Exactly two requests in the end mean that a drain doesn't retry the 503 itself.
  for (int status : {503, 204}) {
    service.SetHandler(receiver::Always({.status = status}));
    Drainer drainer = NewDrainer(writer, dral::logging::NewLogger().V(1), NewDrainConfig(true, path_));
    const auto d = dral::deadline::Deadline::After(std::chrono::seconds(20));
    EXPECT_EQ(Error(drainer.Drain(d)), status == 204 ? "success" : "failed to send data");
    EXPECT_EQ(db.Count(), status == 204 ? 0u : 1u);
  }
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"([{"@table":"dral_cli_operations","command":"login"}])");
}

// A service that turned a run away with Retry-After is left alone until the
// time it asked for: the drain opens and sends nothing, and succeeds.
TEST_F(DrainerTest, APauseTheServiceAskedForHoldsBackLaterDrains) {
  using namespace std::chrono;
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER); INSERT INTO dral_cli_operations VALUES (1)");
  // Spelled out rather than taken from ServiceWait, so a changed name shows up here; under another
  // name, pauses already recorded would no longer be found.
  const std::string record = path_ + ".collect.wait";
  writer_.fail = true;
  writer_.advice = {.retry_after = 60s};
  const auto before = system_clock::now();
  EXPECT_EQ(Error(Drain(path_)), "failed to send data");
  ASSERT_TRUE(dral::base::testing::Exists(record));
  const auto until = internal::ServiceWait::For(path_)->Until(before);
  ASSERT_TRUE(until.has_value());
  EXPECT_GE(*until, before + 60s);
  // The jitter only lengthens the wait: 60 s plus at most a tenth gives 66 s, counted from a
  // moment after the drain returned.
  EXPECT_LE(*until, system_clock::now() + 66s + 1ms);

  log_.clear();
  dral::logging::SetVerbosity(4);
  writer_.fail = false;
  writer_.advice = {};
  EXPECT_EQ(Error(Drain(path_)), "success");
  // Still the one body and the one Ready call of the first run: the pause is checked before the
  // writer is asked. The row stays for a later run.
  EXPECT_EQ(writer_.bodies.size(), 1u);
  EXPECT_EQ(writer_.readied, 1);
  EXPECT_EQ(db.Count(), 1u);
  // The whole log at the highest verbosity used here: not even the "draining database" line
  // appears.
  EXPECT_EQ(log_, "[i] the collection service asked to wait until " + internal::Rfc3339(*until) + "\n");

  // The debug view reads the table all the same.
  EXPECT_EQ(Error(Preview(path_, /*opt_in=*/true)), "success");
  // The preview adds a body although the pause still runs, and leaves the record in place.
  EXPECT_EQ(writer_.bodies.size(), 2u);
  EXPECT_TRUE(dral::base::testing::Exists(record));

  // Once the time has passed, the rows go, and the acceptance clears it.
  ASSERT_TRUE(internal::ServiceWait::For(path_)->Record(system_clock::now() - 1s).has_value());
  writer_.advice = {.accepted = true};
  EXPECT_EQ(Error(Drain(path_)), "success");
  EXPECT_EQ(writer_.bodies.size(), 3u);
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_FALSE(dral::base::testing::Exists(record));
}

TEST_F(DrainerTest, OnlyAPauseAskedForIsRecorded) {
  UsageDb db(path_);
  db.Exec("CREATE TABLE dral_cli_operations(n INTEGER); INSERT INTO dral_cli_operations VALUES (1)");
  writer_.fail = true;
  EXPECT_EQ(Error(Drain(path_)), "failed to send data");
  EXPECT_FALSE(dral::base::testing::Exists(path_ + ".collect.wait"));
  EXPECT_EQ(Error(Drain(path_)), "failed to send data");
  // Both runs reached the service: a failure without Retry-After doesn't hold back the next drain.
  EXPECT_EQ(writer_.bodies.size(), 2u);
  // Opted out, nothing is read or written.
  writer_.advice = {.retry_after = std::chrono::seconds(60)};
  EXPECT_EQ(Error(Drain(path_, /*opt_in=*/false)), "success");
  EXPECT_FALSE(dral::base::testing::Exists(path_ + ".collect.wait"));
}

}  // namespace
}  // namespace database
