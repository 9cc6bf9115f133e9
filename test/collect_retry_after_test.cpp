// End-to-end: a collection service that turns a batch away with 429 or 503
// and Retry-After is left alone until the time it asked for. The run that
// was turned away fails as any refused run; runs that start before that
// time send nothing, load no network library and succeed; the first 2xx
// after it clears the record kept beside the database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "test/support/collect_fixture.h"

namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;

// "2026-12-17T13:05:03.271Z\n" -> that time; nullopt for anything else.
std::optional<system_clock::time_point> ParseRecord(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) !=
      6) {
    return std::nullopt;
  }
  std::string rest = text.substr(static_cast<size_t>(consumed));
  milliseconds fraction{0};
  if (rest.starts_with(".")) {
    size_t digits = 1;
    long long scale = 100;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      fraction += milliseconds((rest[digits] - '0') * scale);
      scale /= 10;
      ++digits;
    }
    rest = rest.substr(digits);
  }
  if (rest != "Z\n") return std::nullopt;
  return sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day))) +
         hours(hour) + minutes(minute) + seconds(second) + fraction;
}

class RetryAfterTest : public e2e::CollectFixture {
 protected:
  void SetUp() override {
    CollectFixture::SetUp();
    db_.Exec("CREATE TABLE dral_cli_operations(command TEXT, exit_code INTEGER)");
    db_.Exec("INSERT INTO dral_cli_operations VALUES ('dral login', 0), ('dral logout', 1)");
  }

  // Beside the database file, under its resolved path.
  std::string RecordPath() const { return std::filesystem::canonical(db_path_).string() + ".collect.wait"; }

  std::optional<system_clock::time_point> Recorded() const {
    if (!e2e::Exists(RecordPath())) return std::nullopt;
    return ParseRecord(e2e::ReadFile(RecordPath()));
  }

  // A run that the service turns away; the answer's header comes from
  // `retry_after`, made at the moment of the answer ("" for none).
  e2e::Run TurnedAway(int status, std::function<std::string()> retry_after) {
    receiver_.SetHandler([status, retry_after](const receiver::Request&) {
      receiver::Reply reply{.status = status};
      if (const std::string value = retry_after(); !value.empty()) reply.headers = {{"Retry-After", value}};
      return reply;
    });
    return Collect();
  }

  // The run turned away asked for a pause of `asked` at most (a date in
  // whole seconds may leave a little less): the next run sends nothing,
  // loads no network library and succeeds; once the pause is over, the rows
  // go and the record is cleared.
  void ExpectAPauseOf(int status, std::function<std::string()> retry_after, milliseconds least, milliseconds asked) {
    const auto before = system_clock::now();
    const e2e::Run refused = TurnedAway(status, retry_after);
    const auto after = system_clock::now();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("Error: failed to send data\n"));
    ASSERT_EQ(receiver_.requests().size(), 1u);
    const auto until = Recorded();
    ASSERT_TRUE(until.has_value()) << (e2e::Exists(RecordPath()) ? e2e::ReadFile(RecordPath()) : "no record");
    // Now plus the delay plus at most a tenth of it (and the record's
    // rounding up to the millisecond).
    EXPECT_GE(*until, before + least);
    EXPECT_LE(*until, after + asked + asked / 10 + 1ms);

    receiver_.SetHandler(receiver::Always({.status = 200}));
    e2e::Env env = CollectEnv({{"DRAL_CLI_LOG_LEVEL", "4"}, {"LD_DEBUG", "files"}});
    const e2e::Run waiting = e2e::RunProgram(TELEMETRY_BIN, CollectArgs(), env, "", seconds(30));
    ASSERT_LT(system_clock::now(), *until) << "the machine was too slow for this test's window";
    EXPECT_EQ(waiting.exit_code, 0) << waiting.err;
    EXPECT_EQ(waiting.out, "");
    std::string shown = e2e::ReadFile(RecordPath());
    shown.pop_back();  // the line break
    EXPECT_THAT(waiting.err, HasSubstr("\n[i] the collection service asked to wait until " + shown + "\n"));
    EXPECT_THAT(waiting.err, Not(HasSubstr("libcurl")));
    EXPECT_THAT(waiting.err, Not(HasSubstr("draining database")));
    EXPECT_EQ(receiver_.requests().size(), 1u);
    EXPECT_EQ(db_.Count(), 2u);

    std::this_thread::sleep_until(*until + 100ms);
    const e2e::Run delivered = Collect();
    EXPECT_EQ(delivered.exit_code, 0) << delivered.err;
    EXPECT_EQ(delivered.err, e2e::kOneBatchLog);
    EXPECT_EQ(receiver_.requests().size(), 2u);
    EXPECT_EQ(db_.Count(), 0u);
    EXPECT_FALSE(e2e::Exists(RecordPath()));
  }
};

TEST_F(RetryAfterTest, ServiceUnavailableForSeconds) {
  ExpectAPauseOf(
      503, [] { return "3"; }, 3s, 3s);
}

TEST_F(RetryAfterTest, TooManyRequestsUntilADate) {
  // Two seconds after the answer, in whole seconds: between one and two
  // seconds ahead when it is read.
  ExpectAPauseOf(
      429, [] { return receiver::HttpDate(system_clock::now() + 2s); }, 1s, 2s);
}

// The run turned away fails exactly as one without the header: the same
// status, the same lines.
TEST_F(RetryAfterTest, TheRunTurnedAwayFailsAsBefore) {
  const e2e::Run plain = TurnedAway(503, [] { return ""; });
  const e2e::Run asked = TurnedAway(503, [] { return "60"; });
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(asked.exit_code, 1);
  EXPECT_EQ(asked.out, plain.out);
  EXPECT_EQ(asked.err, plain.err);
  EXPECT_THAT(asked.err, HasSubstr("Error: failed to send data\n"));
  EXPECT_TRUE(Recorded().has_value());
}

// What asks for no pause leaves the next run to post as it always did.
TEST_F(RetryAfterTest, NoValidPauseMeansTheNextRunPosts) {
  struct Case {
    int status;
    std::function<std::string()> retry_after;
    const char* name;
  } cases[] = {
      {503, [] { return ""; }, "no header"},
      {503, [] { return "soon"; }, "malformed"},
      {503, [] { return "3 s"; }, "malformed with a unit"},
      {429, [] { return "-3"; }, "negative"},
      {503, [] { return "0"; }, "zero"},
      {429, [] { return receiver::HttpDate(system_clock::now() - 60s); }, "a date in the past"},
      {503, [] { return "Sun, 06 Nov 1994 08:49:37 GMT"; }, "a date long past"},
      {500, [] { return "60"; }, "a status that asks for no pause"},
  };
  for (const Case& c : cases) {
    const size_t sent = receiver_.requests().size();
    EXPECT_EQ(TurnedAway(c.status, c.retry_after).exit_code, 1) << c.name;
    EXPECT_FALSE(e2e::Exists(RecordPath())) << c.name;
    EXPECT_EQ(TurnedAway(c.status, c.retry_after).exit_code, 1) << c.name;
    EXPECT_EQ(receiver_.requests().size(), sent + 2) << c.name;
  }
  EXPECT_EQ(db_.Count(), 2u);
}

TEST_F(RetryAfterTest, APauseIsCappedAtADay) {
  const auto before = system_clock::now();
  EXPECT_EQ(TurnedAway(503, [] { return "100000"; }).exit_code, 1);
  const auto until = Recorded();
  ASSERT_TRUE(until.has_value());
  EXPECT_LE(*until, system_clock::now() + 24h);
  EXPECT_GE(*until, before + 24h - 144min);  // the jitter taken below the cap
  EXPECT_EQ(Collect().exit_code, 0);
  EXPECT_EQ(receiver_.requests().size(), 1u);
}

// A record further ahead than a service may ask (the clock was set back
// since) is ignored and goes; a corrupt one is ignored and replaced.
TEST_F(RetryAfterTest, RecordsNoServiceCouldHaveAskedForAreIgnored) {
  e2e::WriteFile(RecordPath(), "2999-01-01T00:00:00Z\n");
  receiver_.SetHandler(receiver::Always({.status = 503}));
  EXPECT_EQ(Collect().exit_code, 1);
  EXPECT_EQ(receiver_.requests().size(), 1u);
  EXPECT_FALSE(e2e::Exists(RecordPath()));

  e2e::WriteFile(RecordPath(), "tomorrow\n");
  EXPECT_EQ(TurnedAway(503, [] { return "60"; }).exit_code, 1);
  EXPECT_EQ(receiver_.requests().size(), 2u);
  EXPECT_TRUE(Recorded().has_value());
}

// The debug view and DO_NOT_TRACK neither read nor write the record.
TEST_F(RetryAfterTest, TheDebugViewAndDoNotTrackIgnoreThePause) {
  EXPECT_EQ(TurnedAway(503, [] { return "60"; }).exit_code, 1);
  const std::string record = e2e::ReadFile(RecordPath());

  const e2e::Run shown = Collect({}, {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_THAT(shown.err, HasSubstr("\"command\": \"dral login\""));
  EXPECT_EQ(Collect({}, {{"DO_NOT_TRACK", "1"}}).exit_code, 0);
  EXPECT_EQ(receiver_.requests().size(), 1u);
  EXPECT_EQ(e2e::ReadFile(RecordPath()), record);

  // Nor does the debug view make one when there is none.
  ASSERT_TRUE(std::filesystem::remove(RecordPath()));
  EXPECT_EQ(Collect({}, {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}}).exit_code, 0);
  EXPECT_FALSE(e2e::Exists(RecordPath()));
  EXPECT_EQ(db_.Count(), 2u);
}

}  // namespace
