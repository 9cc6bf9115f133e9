#include "cmd/plugin/telemetry/database/internal/service_wait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "plugin-runtime/base/testing/scratch.h"

namespace database::internal {
namespace {

using namespace std::chrono;
using dral::base::testing::Exists;
using dral::base::testing::ReadFile;
using dral::base::testing::WriteFile;

// 2026-12-17T13:05:00Z
const WallClock::time_point kNow = sys_days(2026y / December / 17) + 13h + 5min;

std::string Shown(std::optional<WallClock::time_point> when) { return when ? Rfc3339(*when) : "none"; }

TEST(NotBefore, DelayCapAndJitter) {
  struct Case {
    WallClock::duration delay;
    double spread;
    WallClock::duration wait;
  } cases[] = {
      {3s, 0, 3s},
      {3s, 0.5, 3150ms},
      {3s, 1, 3300ms},  // at most a tenth more
      {60s, 0.25, 61500ms},
      {1ms, 0.5, 1050us},
      // Capped at 24 hours; there the jitter is taken below the cap.
      {100000s, 0, 24h},
      {100000s, 0.5, 24h - 72min},
      {24h, 1, 24h - 144min},
      {23h, 0.25, 23h + 2070s},  // 23 h plus 34.5 min stays within the cap
      {23h, 0.5, 23h - 69min},   // 23 h plus 69 min would not
      {seconds(int64_t{1} << 31), 0.1, 24h - 864s},
      // Nothing to wait for.
      {0s, 0.5, 0s},
      {-5s, 0.5, 0s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotBefore(kNow, c.delay, c.spread) - kNow, c.wait)
        << duration_cast<milliseconds>(c.delay).count() << " ms, spread " << c.spread;
  }
}

TEST(NotBefore, RandomSpreadsDiffer) {
  double first = RandomSpread();
  bool differs = false;
  for (int i = 0; i < 20; ++i) {
    const double spread = RandomSpread();
    EXPECT_GE(spread, 0.0);
    EXPECT_LT(spread, 1.0);
    differs = differs || spread != first;
  }
  EXPECT_TRUE(differs);
}

TEST(ServiceWaitText, Rfc3339InUtcToTheMillisecond) {
  EXPECT_EQ(Rfc3339(kNow), "2026-12-17T13:05:00Z");
  EXPECT_EQ(Rfc3339(kNow + 3271ms), "2026-12-17T13:05:03.271Z");
  EXPECT_EQ(Rfc3339(kNow + 3271999us), "2026-12-17T13:05:03.271Z");
  EXPECT_EQ(Rfc3339(kNow + 11h + 55min), "2026-12-18T01:00:00Z");
}

class ServiceWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(db_, "database"); }

  ServiceWait Wait() {
    auto wait = ServiceWait::For(db_);
    EXPECT_TRUE(wait.has_value()) << wait.error().message();
    return *wait;
  }

  dral::base::testing::ScratchDir dir_;
  const std::string db_ = dir_.path() + "/usage.db";
  const std::string record_ = db_ + ".collect.wait";
};

TEST_F(ServiceWaitTest, KeptBesideTheDatabaseFileItself) {
  EXPECT_EQ(Wait().path(), record_);
  std::filesystem::create_directory(dir_.path() + "/sub");
  std::filesystem::create_symlink(db_, dir_.path() + "/sub/link.db");
  auto through_link = ServiceWait::For(dir_.path() + "/sub/../sub/link.db");
  ASSERT_TRUE(through_link.has_value());
  EXPECT_EQ(through_link->path(), record_);

  EXPECT_FALSE(ServiceWait::For(dir_.path() + "/missing.db").has_value());
  EXPECT_FALSE(ServiceWait::For(dir_.path()).has_value());
}

TEST_F(ServiceWaitTest, RecordsAtomicallyAndReadsBack) {
  const ServiceWait wait = Wait();
  EXPECT_EQ(Shown(wait.Until(kNow)), "none");
  ASSERT_TRUE(wait.Record(kNow + 3271500us).has_value());
  // Rounded up to the millisecond: the wait never ends early.
  EXPECT_EQ(ReadFile(record_), "2026-12-17T13:05:03.272Z\n");
  EXPECT_EQ(std::filesystem::status(record_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Nothing else is left beside the database.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);

  EXPECT_EQ(Shown(wait.Until(kNow)), "2026-12-17T13:05:03.272Z");
  EXPECT_EQ(Shown(wait.Until(kNow + 3271ms)), "2026-12-17T13:05:03.272Z");
  EXPECT_EQ(Shown(wait.Until(kNow + 3272ms)), "none");
  EXPECT_TRUE(Exists(record_));  // a past record stays until it is replaced or cleared

  ASSERT_TRUE(wait.Record(kNow + 60s).has_value());
  EXPECT_EQ(ReadFile(record_), "2026-12-17T13:06:00Z\n");
  ASSERT_TRUE(wait.Clear().has_value());
  EXPECT_FALSE(Exists(record_));
  EXPECT_TRUE(wait.Clear().has_value());  // none there is fine
}

TEST_F(ServiceWaitTest, WhatIsNoRecordCountsAsNone) {
  struct Case {
    const char* content;
    const char* until;
    bool kept;
  } cases[] = {
      {"2026-12-17T13:05:03Z\n", "2026-12-17T13:05:03Z", true},
      {"2026-12-17T14:05:03+01:00\n", "2026-12-17T13:05:03Z", true},
      {"2026-12-18T13:05:00Z\n", "2026-12-18T13:05:00Z", true},  // exactly the cap
      // Further ahead than any service may ask: the clock was set back.
      {"2026-12-18T13:05:00.001Z\n", "none", false},
      {"2099-01-01T00:00:00Z\n", "none", false},
      {"2999-01-01T00:00:00Z\n", "none", false},  // past the clock's nanoseconds
      {"9999-12-31T23:59:59.999Z\n", "none", false},
      // Long past: ignored, left to be replaced.
      {"0001-01-01T00:00:00Z\n", "none", true},
      // Corrupt: ignored, and left to be replaced.
      {"", "none", true},
      {"\n", "none", true},
      {"soon\n", "none", true},
      {"2026-12-17T13:05:03Z", "none", true},  // cut short
      {"2026-12-17T13:05:03Z\nx\n", "none", true},
      {"2026-12-32T13:05:03Z\n", "none", true},
      {"1797771903\n", "none", true},
      {"2026-12-17T13:05:03.000000000000000000000000000000000000000000000000000000000Z\n", "none", true},
      {"2026-12-17T13:05:03\xff\n", "none", true},
  };
  const ServiceWait wait = Wait();
  for (const Case& c : cases) {
    WriteFile(record_, c.content);
    EXPECT_EQ(Shown(wait.Until(kNow)), c.until) << '"' << c.content << '"';
    EXPECT_EQ(Exists(record_), c.kept) << '"' << c.content << '"';
  }
}

TEST_F(ServiceWaitTest, ANewRecordReplacesWhateverStandsAtTheName) {
  const ServiceWait wait = Wait();
  WriteFile(record_, "junk\n");
  ASSERT_TRUE(wait.Record(kNow + 3s).has_value());
  EXPECT_EQ(ReadFile(record_), "2026-12-17T13:05:03Z\n");

  // A link planted at the name is not followed, neither to read nor to
  // write: the file it points to keeps its bytes.
  const std::string elsewhere = dir_.path() + "/elsewhere";
  WriteFile(elsewhere, "2026-12-17T13:05:09Z\n");
  ASSERT_TRUE(wait.Clear().has_value());
  std::filesystem::create_symlink(elsewhere, record_);
  EXPECT_EQ(Shown(wait.Until(kNow)), "none");
  ASSERT_TRUE(wait.Record(kNow + 3s).has_value());
  EXPECT_FALSE(std::filesystem::is_symlink(record_));
  EXPECT_EQ(ReadFile(record_), "2026-12-17T13:05:03Z\n");
  EXPECT_EQ(ReadFile(elsewhere), "2026-12-17T13:05:09Z\n");

  // A pipe is not waited on; a leftover temporary file is removed.
  ASSERT_TRUE(wait.Clear().has_value());
  ASSERT_EQ(::mkfifo(record_.c_str(), 0600), 0);
  EXPECT_EQ(Shown(wait.Until(kNow)), "none");
  WriteFile(dir_.path() + "/.usage.db.collect.tmp", "left by a killed run");
  ASSERT_TRUE(wait.Record(kNow + 3s).has_value());
  EXPECT_EQ(ReadFile(record_), "2026-12-17T13:05:03Z\n");
  EXPECT_FALSE(Exists(dir_.path() + "/.usage.db.collect.tmp"));
}

// Only a record of the user's own that nobody else may write counts: in a
// directory others may write, anyone could plant one. Another user's file
// is neither obeyed nor removed.
TEST_F(ServiceWaitTest, OnlyARecordOfTheUsersOwnCounts) {
  const ServiceWait wait = Wait();
  const std::string ahead = "2026-12-18T12:00:00Z\n";  // 23 hours ahead
  WriteFile(record_, ahead);
  ASSERT_EQ(::chmod(record_.c_str(), 0600), 0);
  EXPECT_EQ(Shown(wait.Until(kNow)), "2026-12-18T12:00:00Z") << "the user's own";
  for (const mode_t writable : {0620, 0602, 0666}) {
    ASSERT_EQ(::chmod(record_.c_str(), writable), 0);
    EXPECT_EQ(Shown(wait.Until(kNow)), "none") << std::oct << writable;
    EXPECT_EQ(ReadFile(record_), ahead);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the record to another user";
  ASSERT_EQ(::chmod(record_.c_str(), 0600), 0);
  ASSERT_EQ(::chown(record_.c_str(), 1234, 1234), 0);
  EXPECT_EQ(Shown(wait.Until(kNow)), "none") << "another user's";
  ASSERT_TRUE(wait.Follow({.accepted = true}, kNow).has_value());
  EXPECT_EQ(ReadFile(record_), ahead) << "another user's file stays";
  // A new record replaces it with one of the user's own.
  ASSERT_TRUE(wait.Record(kNow + 3s).has_value());
  struct stat made;
  ASSERT_EQ(::stat(record_.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u);
  EXPECT_EQ(Shown(wait.Until(kNow)), "2026-12-17T13:05:03Z");
}

// The temporary file's name is no longer than the record's: a database
// whose record's name just fits keeps its record.
TEST_F(ServiceWaitTest, ALongDatabaseNameKeepsItsRecord) {
  const std::string name(255 - std::string(".collect.wait").size(), 'd');
  const std::string db = dir_.path() + "/" + name;
  WriteFile(db, "database");
  auto wait = ServiceWait::For(db);
  ASSERT_TRUE(wait.has_value()) << wait.error().message();
  ASSERT_TRUE(wait->Record(kNow + 3s).has_value());
  EXPECT_EQ(ReadFile(db + ".collect.wait"), "2026-12-17T13:05:03Z\n");
  EXPECT_EQ(Shown(wait->Until(kNow)), "2026-12-17T13:05:03Z");
}

TEST_F(ServiceWaitTest, AFailedWriteLeavesTheOldRecord) {
  const ServiceWait wait = Wait();
  ASSERT_TRUE(wait.Record(kNow + 3s).has_value());
  std::filesystem::create_directory(dir_.path() + "/.usage.db.collect.tmp");
  WriteFile(dir_.path() + "/.usage.db.collect.tmp/x", "");
  const dral::errors::Status recorded = wait.Record(kNow + 60s);
  ASSERT_FALSE(recorded.has_value());
  EXPECT_EQ(ReadFile(record_), "2026-12-17T13:05:03Z\n");
}

TEST_F(ServiceWaitTest, FollowsWhatTheAnswersAsked) {
  const ServiceWait wait = Wait();
  // A pause: recorded from now, with at most a tenth more.
  ASSERT_TRUE(wait.Follow({.retry_after = 60s}, kNow).has_value());
  auto until = wait.Until(kNow);
  ASSERT_TRUE(until.has_value());
  EXPECT_GE(*until, kNow + 60s);
  EXPECT_LE(*until, kNow + 66s);
  // Neither a pause nor an acceptance: the record stays.
  ASSERT_TRUE(wait.Follow({}, kNow).has_value());
  EXPECT_TRUE(Exists(record_));
  // An accepted batch followed by a refusal with a pause: the pause counts.
  ASSERT_TRUE(wait.Follow({.accepted = true, .retry_after = 3s}, kNow).has_value());
  until = wait.Until(kNow);
  ASSERT_TRUE(until.has_value());
  EXPECT_LE(*until, kNow + 3300ms);
  // An accepted batch clears it.
  ASSERT_TRUE(wait.Follow({.accepted = true}, kNow).has_value());
  EXPECT_FALSE(Exists(record_));
}

}  // namespace
}  // namespace database::internal
