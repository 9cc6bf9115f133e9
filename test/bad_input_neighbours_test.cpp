// Second names of the usage database and files other users put beside it,
// end to end: a hard link is the same file, so two collects through the two
// names never drain at once; in a directory that others may write (mode
// 1777, like /tmp), no file another user planted there holds up or fails a
// drain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <future>
#include <thread>

#include "test/support/bad_input_fixture.h"

namespace e2e::bad_input {
namespace {

constexpr uid_t kNobody = 65534;  // the user who runs collect
constexpr uid_t kOther = 1234;    // another local user

// Two configurations name one database file by two hard links. The service
// holds the first collect's upload until a second collect, through the other
// name, has ended: that one finds the drain taken and sends nothing. A row
// recorded after the first drain (it takes rowid 1 again, as the table is
// empty) stays for the next run, which sends it once.
TEST_F(BadInputTest, HardLinkToTheDatabaseDrainsOnce) {
  UsageDb db(DbPath());
  db.Exec("CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, command TEXT)");
  db.Exec("INSERT INTO dral_cli_operations(command) VALUES ('one'), ('two'), ('three')");
  const std::string link = home_.path() + "/other.db";
  std::filesystem::create_hard_link(DbPath(), link);
  WriteConfig(ConfigText("true", DbPath()));
  const std::string second_config = home_.path() + "/second/config.yaml";
  e2e::WriteFile(second_config, ConfigText("true", link));

  std::promise<void> arrived;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> uploads{0};
  service_->receiver.SetHandler([&arrived, released, &uploads](const receiver::Request&) {
    if (uploads++ == 0) {
      arrived.set_value();
      released.wait();
    }
    return receiver::Reply{};
  });
  const size_t before = Requests().size();
  e2e::Run first;
  std::thread first_collect([&] { first = Telemetry({"collect", "-q", "-t", "30"}); });
  const bool first_at_the_service =
      arrived.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const e2e::Run second = Telemetry({"collect", "-q", "-t", "30"}, {{"DRAL_CONFIG", second_config}});
  release.set_value();
  first_collect.join();
  service_->receiver.SetHandler(receiver::Always({}));

  ASSERT_TRUE(first_at_the_service);
  ExpectSuccess(first, "", "first name");
  ExpectSuccess(second, "", "second name, while the first drains");
  ASSERT_EQ(Requests().size(), before + 1);
  EXPECT_EQ(Requests().back().body, R"([{"@table":"dral_cli_operations","command":"one","id":1},)"
                                    R"({"@table":"dral_cli_operations","command":"two","id":2},)"
                                    R"({"@table":"dral_cli_operations","command":"three","id":3}])");
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_FALSE(e2e::Exists(DbPath() + ".collect.lock"));
  EXPECT_FALSE(e2e::Exists(link + ".collect.lock"));

  db.Exec("INSERT INTO dral_cli_operations(command) VALUES ('late')");
  EXPECT_EQ(db.Column("SELECT id FROM dral_cli_operations"), std::vector<std::string>{"1"});
  ExpectSuccess(Telemetry({"collect", "-q", "-t", "30"}, {{"DRAL_CONFIG", second_config}}), "", "the late row");
  ASSERT_EQ(Requests().size(), before + 2);
  EXPECT_EQ(Requests().back().body, R"([{"@table":"dral_cli_operations","command":"late","id":1}])");
  EXPECT_EQ(db.Count(), 0u);
}

// Runs `script` with /bin/sh as the other user.
void AsOtherUser(const std::string& script) {
  const e2e::Run run = e2e::RunProgram("/usr/bin/setpriv",
                                       {"--reuid=" + std::to_string(kOther), "--regid=" + std::to_string(kOther),
                                        "--clear-groups", "/bin/sh", "-c", script},
                                       {{"PATH", "/usr/bin:/bin"}}, "", std::chrono::seconds(20));
  ASSERT_EQ(run.exit_code, 0) << script << "\n" << run.err;
}

// A wait record's text: a time this far ahead, in RFC 3339.
std::string RecordAhead(std::chrono::seconds ahead) {
  const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + ahead);
  std::tm utc;
  ::gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ\n", &utc);
  return text;
}

// The database of the user who runs collect lies in a directory that every
// user may write (sticky, mode 1777). What another user puts there at the
// names of a wait record or of an earlier program's lock file: a record that
// asks for a wait of 23 hours (their own, or written into one of the user's
// that others may write), a lock file held, a lock file nobody but its owner
// may open. None of it counts: the row is delivered, and another user's
// record stays as it was.
TEST_F(BadInputTest, FilesOtherUsersPutBesideTheDatabaseAreIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as two unprivileged users";
  const std::string shared = home_.path() + "/shared";
  const std::string db = shared + "/usage.db";
  const std::string wait = db + ".collect.wait";
  const std::string lock = db + ".collect.lock";
  const std::string ahead = RecordAhead(std::chrono::hours(23));
  const struct {
    const char* name;
    std::function<void()> plant;
    bool hold = false;  // the file at `lock` held with flock during the run
  } cases[] = {
      {"another user's wait record",
       [&] { AsOtherUser("printf '" + ahead + "' > " + wait + " && chmod 0644 " + wait); }},
      {"the user's own wait record, which others may write",
       [&] {
         e2e::WriteFile(wait, "");
         ASSERT_EQ(::chown(wait.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(::chmod(wait.c_str(), 0666), 0);
         AsOtherUser("printf '" + ahead + "' > " + wait);
       }},
      {"a lock file held", [&] { AsOtherUser("touch " + lock + " && chmod 0644 " + lock); }, true},
      {"another user's lock file that nobody else may open",
       [&] { AsOtherUser("touch " + lock + " && chmod 0000 " + lock); }},
  };

  // The user's HOME, configuration and the test authority, as theirs.
  WriteConfig(ConfigText("true", db));
  const std::string ca = home_.path() + "/ca.pem";
  std::filesystem::copy_file(service_->ca_file, ca);
  std::filesystem::create_directory(shared);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(home_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

  for (const auto& c : cases) {
    for (const std::string& name : {db, wait, lock}) std::filesystem::remove(name);
    RecordOneOperation(db);
    ASSERT_EQ(::chown(db.c_str(), kNobody, kNobody), 0);
    c.plant();
    const std::string planted = e2e::Exists(wait) ? e2e::ReadFile(wait) : "";
    int held = -1;
    if (c.hold) {
      held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    const size_t before = Requests().size();
    const e2e::Run run =
        e2e::RunProgram("/usr/bin/setpriv",
                        {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody), "--clear-groups",
                         TELEMETRY_BIN, "cli-usage-analytics", "collect", "-q", "-t", "20"},
                        {{"HOME", home_.path()}, {"SSL_CERT_FILE", ca}, {"HTTPS_PROXY", service_->proxy.url()}}, "",
                        std::chrono::seconds(30));
    if (held >= 0) ::close(held);
    ExpectSuccess(run, "", c.name);
    ASSERT_EQ(Requests().size(), before + 1) << c.name;
    EXPECT_EQ(Requests().back().body, kOneOperation) << c.name;
    EXPECT_EQ(UsageDb(db).Count(), 0u) << c.name;
    if (!planted.empty() && std::string(c.name).starts_with("another user's")) {
      EXPECT_EQ(e2e::ReadFile(wait), planted) << c.name;
    }
  }
}

}  // namespace
}  // namespace e2e::bad_input
