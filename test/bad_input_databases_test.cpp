// Hostile usage databases, end to end: tables shaped unexpectedly are sent as
// they are stored; databases that are truncated, empty, locked or reserved by
// another writer, or crafted to compute without end, make collect end soon,
// small, with the exact failure, and without losing or changing a row.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <numeric>

#include "test/support/bad_input_fixture.h"

namespace e2e::bad_input {
namespace {

using namespace std::string_literals;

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
      {"columns that hide every name of the row id, and a key without NULLs",
       "CREATE TABLE dral_cli_operations(ROWID TEXT, Oid TEXT, _RowId_ TEXT NOT NULL PRIMARY KEY)",
       "INSERT INTO dral_cli_operations VALUES (?, ?, ?)",
       {{Text{"a"}, Text{"b"}, Text{"c"}}, {Text{"7"}, int64_t{7}, Text{"0"}}},  // TEXT keeps 7 as text
       // No rowid to read them by: in the order of their key.
       R"([{"@table":"dral_cli_operations","Oid":"7","ROWID":"7","_RowId_":"0"},)"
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
// message, in time, sends nothing and leaves every file as it was, run after
// run. Among them those whose rows could be read but not deleted: each run
// would send them again. Before anything is sent, the delete of the first
// batch is done and rolled back; a delete that fails there sends nothing.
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
    // Another connection to the database, kept open during the runs.
    std::function<std::unique_ptr<UsageDb>(const std::string&)> hold = nullptr;
  } cases[] = {
      {"the first 100 bytes of a database",
       [&](const std::string& path) { e2e::WriteFile(path, real_database.substr(0, 100)); }, kConnectFailed},
      {"a text file", [](const std::string& path) { e2e::WriteFile(path, "not a database\n"); }, kConnectFailed},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }, kCollectConfigFailed},
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, kConnectFailed},
      {"a dangling symbolic link",
       [](const std::string& path) { std::filesystem::create_symlink(path + ".missing", path); }, kCollectConfigFailed},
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
      // Nothing names the rows but every column's value: 1 and 1.0 are
      // equal under IS, and no delete could tell them apart.
      {"columns that hide every name of the row id, and no key",
       [](const std::string& path) {
         UsageDb db(path);
         db.Exec("CREATE TABLE dral_cli_operations(rowid, oid, _rowid_)");
         db.Exec("INSERT INTO dral_cli_operations VALUES (1, 'a', 'b'), (1.0, 'a', 'b')");
       },
       kSendFailed},
      {"a BEFORE DELETE trigger that raises",
       [this](const std::string& path) {
         RecordOneOperation(path);
         UsageDb(path).Exec(
             "CREATE TRIGGER keep BEFORE DELETE ON dral_cli_operations BEGIN SELECT RAISE(ABORT, 'kept'); END");
       },
       kConnectFailed},
      // A commit in rollback journal mode waits until no connection reads.
      {"another connection holding a read transaction", [this](const std::string& path) { RecordOneOperation(path); },
       kConnectFailed,
       [](const std::string& path) {
         auto reader = std::make_unique<UsageDb>(path);
         reader->Exec("BEGIN");
         (void)reader->Count();
         return reader;
       }},
  };
  WriteConfig(ConfigText("true", DbPath()));
  for (const auto& c : cases) {
    std::filesystem::remove_all(DbPath());
    c.make(DbPath());
    // Read before the other connection opens: closing any descriptor of the
    // file drops this process's locks on it.
    const DiskState before = ReadDiskState(home_.path());
    const size_t connections = Connections();
    {
      const std::unique_ptr<UsageDb> held = c.hold ? c.hold(DbPath()) : nullptr;
      for (int run = 1; run <= 3; ++run) {
        ExpectFailure(Telemetry({"collect", "-q", "-t", "1"}, {}, std::chrono::seconds(15)), "collect", c.message,
                      std::string(c.name) + ", run " + std::to_string(run));
      }
    }
    EXPECT_EQ(Connections(), connections) << c.name;
    // Nothing appears beside the database either, a lock file least of all.
    ExpectSameDiskState(before, ReadDiskState(home_.path()), c.name);
  }
}

// A file system with 12 KiB left: the database reads, and a write of a page
// or two would fit, but the journal of the delete of a batch does not. The
// delete tried before anything is sent fails, so no run sends a row; once
// there is room again, every row arrives once.
TEST_F(BadInputTest, DatabaseOnAFullFileSystemSendsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string mount = home_.path() + "/small";
  std::filesystem::create_directory(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount};
  const std::string db = mount + "/usage.db";
  {
    UsageDb recorder(db);
    recorder.Exec("CREATE TABLE dral_cli_operations(seq INTEGER, command TEXT, pad TEXT)");
    recorder.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO dral_cli_operations SELECT i, 'dral cluster list', printf('%.60c', 'x') FROM n");
  }
  const std::string filler = mount + "/filler";
  {
    struct statvfs fs;
    ASSERT_EQ(::statvfs(mount.c_str(), &fs), 0);
    const size_t free = static_cast<size_t>(fs.f_bavail) * fs.f_bsize;
    ASSERT_GT(free, size_t{12} << 10);
    e2e::WriteFile(filler, std::string(free - (size_t{12} << 10), 'f'));
    ASSERT_EQ(::statvfs(mount.c_str(), &fs), 0);
    ASSERT_EQ(static_cast<size_t>(fs.f_bavail) * fs.f_bsize, size_t{12} << 10);
  }
  WriteConfig(ConfigText("true", db));
  const std::string before = e2e::ReadFile(db);
  const size_t connections = Connections();
  for (int run = 1; run <= 3; ++run) {
    ExpectFailure(Telemetry({"collect", "-q", "-t", "5"}), "collect", kConnectFailed, "run " + std::to_string(run));
  }
  EXPECT_EQ(Connections(), connections);
  EXPECT_EQ(e2e::ReadFile(db), before);
  EXPECT_FALSE(e2e::Exists(db + "-journal"));

  std::filesystem::remove(filler);
  const size_t requests = Requests().size();
  ExpectSuccess(Telemetry({"collect", "-q", "-t", "20"}), "", "with room again");
  std::vector<long> seqs;
  for (size_t i = requests; i < Requests().size(); ++i) {
    const std::vector<long> more = Seqs(Requests()[i].body);
    seqs.insert(seqs.end(), more.begin(), more.end());
  }
  std::vector<long> every(2000);
  std::iota(every.begin(), every.end(), 1);
  EXPECT_EQ(seqs, every);
  EXPECT_EQ(UsageDb(db).Count(), 0u);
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

}  // namespace
}  // namespace e2e::bad_input
