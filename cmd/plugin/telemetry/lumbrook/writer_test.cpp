/*
 * Drives Writer against a local HTTPS receiver and checks what arrives there, what Write returns,
 * what is logged and what Advice reports afterwards. The fixture sets up the certificate, the
 * environment and a log capture; a test then installs a handler that fixes the answer, and writes.
 * The captured log grows across writes, so tests that loop clear it for each case. The last test
 * needs no receiver, as the process stops before anything is sent.
 */
#include "cmd/plugin/telemetry/lumbrook/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/http/testing/receiver.h"
#include "plugin-runtime/http/testing/test_ca.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/log/writer.h"

namespace lumbrook {
namespace {

using ::testing::HasSubstr;

// Writer joins base URL and endpoint without a separator, so the leading "/" has to be here.
constexpr char kEndpoint[] = "/lb/api/collectors/dral-cli.v0/batch";

// Members are built in the order of their declaration: the receiver needs a certificate from
// `ca_`, so `ca_` must stay above it.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The authority's file and the variable naming it must be in place before a test makes its
    // client, or the receiver's certificate would not be accepted.
    ca_->WriteCaFile(dir_.path() + "/ca.pem");
    env_.Set("SSL_CERT_FILE", dir_.path() + "/ca.pem");
    // Proxy settings of the machine running the test could otherwise steer the requests away from
    // the local receiver.
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) env_.Set(name, std::nullopt);
    dral::logging::DefaultWriter().SetStderr([this](std::string_view s) { log_ += s; });
    // Writer logs its outcomes at level 4; with a lower threshold `log_` would stay empty.
    dral::logging::SetVerbosity(4);
  }
  // The sink holds `this`, while the default log writer outlives the fixture; left in place, a
  // later log line would be appended to a destroyed string.
  void TearDown() override { dral::logging::DefaultWriter().SetStderr(nullptr); }

  // Makes a new Writer on each call, so advice is lost with it; tests that read Advice keep a
  // writer of their own.
  dral::errors::Status Write(std::string_view body, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    Writer writer = NewWriter(receiver_.url(), kEndpoint);
    const auto d = dral::deadline::Deadline::After(limit);
    return writer.Write(d, body);
  }

  dral::base::testing::ScratchDir dir_;
  dral::base::testing::ScopedEnv env_;  // put back when the test ends
  std::unique_ptr<receiver::TestCa> ca_ = receiver::TestCa::Create();
  receiver::Receiver receiver_{ca_->Issue({"127.0.0.1"})};
  std::string log_;
};

TEST_F(WriterTest, PostsTheBatchToBaseUrlPlusEndpoint) {
  const std::string body = R"([{"@table":"dral_cli_operations","n":1}])";
  ASSERT_TRUE(Write(body).has_value());
  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kEndpoint);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(log_, "[i] Status Code: 200\n");
}

// 299 and 300 sit on either side of the upper bound of success. Of the failures, 413 alone gets
// the kind that marks a body as too large.
TEST_F(WriterTest, OnlyTwoHundredsAreSuccess) {
  struct Case {
    int status;
    bool ok;
    bool too_large = false;  // a body the drainer may send in smaller parts
  } cases[] = {{200, true},  {201, true},  {204, true},        {299, true},
               {300, false}, {400, false}, {413, false, true}, {500, false}};
  for (const Case& c : cases) {
    log_.clear();
    receiver_.SetHandler(receiver::Always({.status = c.status}));
    const dral::errors::Status sent = Write("[]");
    const std::string code = std::to_string(c.status);
    if (c.ok) {
      EXPECT_TRUE(sent.has_value()) << c.status;
      EXPECT_EQ(log_, "[i] Status Code: " + code + "\n");
    } else {
      ASSERT_FALSE(sent.has_value()) << c.status;
      EXPECT_EQ(sent.error().message(), "send failed with the following status code: " + code);
      // A fresh Writer can judge the error because the answer rests on the error's kind alone, not
      // on the state of the writer that sent the batch.
      EXPECT_EQ(Writer().RefusedAsTooLarge(sent.error()), c.too_large) << c.status;
      EXPECT_EQ(log_, "[x] Error Status Code: " + code + "\n");
    }
  }
}

TEST_F(WriterTest, NoAnswerReturnsTheClientFailureUnchanged) {
  // The answer would come after 30 s but the deadline ends after 200 ms, so Write fails without
  // any status code.
  receiver_.SetHandler(receiver::Always({.delay = std::chrono::seconds(30)}));
  const dral::errors::Status sent = Write("[1]", std::chrono::milliseconds(200));
  ASSERT_FALSE(sent.has_value());
  const std::string url = receiver_.url() + kEndpoint;
  EXPECT_EQ(sent.error().message(), "Post \"" + url + "\": deadline exceeded");
  // The log line has its own prefix plus the url and body, while the returned error stays as the
  // client made it.
  EXPECT_EQ(log_, "[x] error posting http request: Post \"" + url + "\": deadline exceeded url=\"" + url +
                      "\" body=\"[1]\"\n");
}

// Which answers ask later runs to wait, and which say the service takes
// batches; the run's own result and lines are those of any other status.
TEST_F(WriterTest, AdviceFromTheAnswers) {
  using namespace std::chrono;
  // An empty `wait` stands for a missing header as well as for one that yields no pause: a word, a
  // negative number, zero, or a date already past.
  struct Case {
    int status;
    const char* retry_after;  // nullptr: no header
    std::optional<seconds> wait;
    bool accepted;
  } cases[] = {
      {503, "60", 60s, false},
      {429, "3", 3s, false},
      {503, nullptr, std::nullopt, false},
      {503, "soon", std::nullopt, false},
      {503, "-3", std::nullopt, false},
      {503, "0", std::nullopt, false},
      {429, "Thu, 01 Jan 1970 00:00:00 GMT", std::nullopt, false},
      // Only these two statuses ask for a pause.
      {500, "60", std::nullopt, false},
      {413, "60", std::nullopt, false},
      {200, "60", std::nullopt, true},
      {204, nullptr, std::nullopt, true},
  };
  for (const Case& c : cases) {
    log_.clear();
    receiver::Reply reply{.status = c.status};
    if (c.retry_after) reply.headers = {{"Retry-After", c.retry_after}};
    receiver_.SetHandler(receiver::Always(reply));
    // Once set, `accepted` is not cleared by a later answer, so each row gets a new writer and
    // does not depend on the rows before it.
    Writer writer = NewWriter(receiver_.url(), kEndpoint);
    const auto d = dral::deadline::Deadline::After(seconds(20));
    const dral::errors::Status sent = writer.Write(d, "[]");
    const std::string code = std::to_string(c.status);
    // One flag serves both checks, since a 2xx answer is what makes Write succeed and what sets
    // `accepted`.
    EXPECT_EQ(sent.has_value(), c.accepted) << code;
    EXPECT_EQ(log_, c.accepted ? "[i] Status Code: " + code + "\n" : "[x] Error Status Code: " + code + "\n");
    const database::ServiceAdvice advice = writer.Advice();
    EXPECT_EQ(advice.accepted, c.accepted) << code;
    EXPECT_EQ(advice.retry_after, c.wait) << code << " " << (c.retry_after ? c.retry_after : "no header");
  }
}

// A date is measured from the moment of the answer.
TEST_F(WriterTest, AnHttpDateIsAPauseFromNow) {
  using namespace std::chrono;
  // An HTTP date has whole seconds only. Rounding down keeps the pause from exceeding 30 s: at
  // 12:00:00.7 the header says 12:00:30, which is 29.3 s ahead.
  const auto ahead = floor<seconds>(system_clock::now()) + 30s;
  receiver_.SetHandler(receiver::Always({.status = 429, .headers = {{"Retry-After", receiver::HttpDate(ahead)}}}));
  Writer writer = NewWriter(receiver_.url(), kEndpoint);
  const auto d = dral::deadline::Deadline::After(seconds(20));
  EXPECT_FALSE(writer.Write(d, "[]").has_value());
  const auto wait = writer.Advice().retry_after;
  ASSERT_TRUE(wait.has_value());
  // The time spent on the request shortens the pause; the lower bound leaves about ten seconds for
  // a slow machine.
  EXPECT_GT(*wait, 20s);
  EXPECT_LE(*wait, 30s);
}

// The latest answer counts: an acceptance after a pause asked for ends it,
// and a refusal after an acceptance asks for its own.
TEST_F(WriterTest, TheLatestAnswerDecidesThePause) {
  using namespace std::chrono;
  // All three answers must go through the same writer, as the test is about what one answer leaves
  // behind for the next.
  Writer writer = NewWriter(receiver_.url(), kEndpoint);
  const auto d = dral::deadline::Deadline::After(seconds(20));
  receiver_.SetHandler(receiver::Always({.status = 503, .headers = {{"Retry-After", "60"}}}));
  EXPECT_FALSE(writer.Write(d, "[]").has_value());
  EXPECT_EQ(writer.Advice().retry_after, std::optional<seconds>(60s));
  receiver_.SetHandler(receiver::Always({.status = 200}));
  EXPECT_TRUE(writer.Write(d, "[]").has_value());
  // Write drops the earlier pause as soon as an answer arrives, before it looks at the status, so
  // the 60 s are gone.
  EXPECT_EQ(writer.Advice().retry_after, std::nullopt);
  EXPECT_TRUE(writer.Advice().accepted);
  receiver_.SetHandler(receiver::Always({.status = 429, .headers = {{"Retry-After", "5"}}}));
  EXPECT_FALSE(writer.Write(d, "[]").has_value());
  EXPECT_EQ(writer.Advice().retry_after, std::optional<seconds>(5s));
  // Still true after the 429: it records that some 2xx came, not that the latest answer was one.
  EXPECT_TRUE(writer.Advice().accepted);
}

TEST_F(WriterTest, QuietAtTheDefaultThreshold) {
  // Overrides the 4 from SetUp. The failure is still returned to the caller; only its log line
  // disappears.
  dral::logging::SetVerbosity(3);
  receiver_.SetHandler(receiver::Always({.status = 500}));
  EXPECT_FALSE(Write("[]").has_value());
  EXPECT_EQ(log_, "");
}

TEST(WriterDeathTest, AMalformedAddressStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Without a scheme the joined address forms no request, so Write ends in the fatal stop with
  // status 2 and neither the client nor the deadline comes into play.
  EXPECT_EXIT(
      {
        Writer writer = NewWriter("lumbrook.example", kEndpoint);
        const auto d = dral::deadline::Deadline::After(std::chrono::seconds(1));
        (void)writer.Write(d, "[]");
      },
      ::testing::ExitedWithCode(2), HasSubstr("lumbrook.example/lb/api/collectors/dral-cli.v0/batch"));
}

}  // namespace
}  // namespace lumbrook
