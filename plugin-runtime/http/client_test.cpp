/*
 * Runs http::Client against TLS servers on the local machine and checks both what Do returns and
 * what the server received. The fixture makes its own certificate authority, issues the receiver's
 * certificate from it and points SSL_CERT_FILE at it, so certificate verification stays on
 * throughout. Most tests set a handler on the receiver, send through Post, then compare the answer
 * or the exact error text with the requests the receiver recorded. The process environment is
 * shared state that the client reads, so tests change it only through ScopedEnv.
 */
#include "plugin-runtime/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/http/testing/connect_proxy.h"
#include "plugin-runtime/http/testing/receiver.h"
#include "plugin-runtime/http/testing/tcp_server.h"
#include "plugin-runtime/http/testing/test_ca.h"

namespace dral::http {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using base::testing::ScopedEnv;

// Member order matters: receiver_ gets its certificate from ca_ in its initialiser, so ca_ must be
// declared before it. client_ is built before SetUp has set the environment, which works because
// the certificate variables are read for an exchange and not at construction.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_->WriteCaFile(dir_.path() + "/ca.pem");
    // Proxy or certificate settings of the machine running the tests would otherwise send requests
    // elsewhere or change which roots are accepted.
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy",
                             "ALL_PROXY", "all_proxy", "SSL_CERT_DIR"}) {
      env_.Set(name, std::nullopt);
    }
    env_.Set("SSL_CERT_FILE", dir_.path() + "/ca.pem");
  }

  // Sends one JSON POST through the shared client_, so calls within a test may reuse a connection.
  // The request only borrows body; that holds here because Do returns before Post does, which lets
  // callers pass a literal or a temporary. The limit bounds the whole exchange, so a hang ends as
  // a failed answer.
  errors::Result<Response> Post(const std::string& url, std::string_view body,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto request = NewRequest("POST", url, body);
    EXPECT_TRUE(request.has_value());
    // EXPECT_TRUE records the failure but carries on, so this return is what keeps an empty result
    // from being dereferenced below.
    if (!request) return std::unexpected(request.error());
    request->SetHeader("Content-Type", "application/json");
    const auto d = deadline::Deadline::After(limit);
    return client_.Do(d, *request);
  }

  base::testing::ScratchDir dir_;
  ScopedEnv env_;
  std::unique_ptr<receiver::TestCa> ca_ = receiver::TestCa::Create();
  // The address serves the tests that connect directly through url(); the name serves the proxy
  // test, where verification must pass for a host name.
  receiver::Receiver receiver_{ca_->Issue({"127.0.0.1", "lumbrook.test"})};
  Client client_;
};

TEST_F(ClientTest, PostsTheBodyWithTheStandardHeadersOnly) {
  const std::string body = "[{\"a\":1}]";
  auto answer = Post(receiver_.url() + "/lb/api/batch", body);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);

  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const receiver::Request& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/lb/api/batch");
  EXPECT_EQ(got.body, body);
  EXPECT_EQ(got.Header("Content-Type"), "application/json");
  EXPECT_EQ(got.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(got.Header("Accept-Encoding"), "gzip");
  EXPECT_THAT(got.Header("User-Agent"), StartsWith("libcurl/"));
  EXPECT_FALSE(got.HasHeader("Expect"));
  // libcurl sends an Accept header by default, so its absence shows that the client takes it out.
  EXPECT_FALSE(got.HasHeader("Accept"));
  EXPECT_EQ(got.tls_server_name, "");  // no SNI for an IP address
}

TEST_F(ClientTest, LargeBodyArrivesWhole) {
  // 3 << 20 is 3,145,728 bytes, far beyond one TLS record, so the body has to go out in many
  // pieces.
  const std::string body(3 << 20, 'x');
  auto answer = Post(receiver_.url() + "/big", body);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  ASSERT_EQ(receiver_.requests().size(), 1u);
  EXPECT_EQ(receiver_.requests()[0].body, body);
}

TEST_F(ClientTest, ReportsTheFinalStatusWhateverItIs) {
  // The 3xx values here are ones the client does not follow, and 404 to 503 show that an error
  // status is still a successful exchange. All turns share client_, so each status must also come
  // out right after an exchange whose body was left unread.
  for (int status : {200, 204, 300, 304, 404, 500, 503}) {
    receiver_.SetHandler(receiver::Always({.status = status, .body = "ignored answer body"}));
    auto answer = Post(receiver_.url() + "/x", "[]");
    ASSERT_TRUE(answer.has_value()) << status << ": " << answer.error().message();
    EXPECT_EQ(answer->status, status);
  }
}

TEST_F(ClientTest, AnswerHeadersEndTheExchangeWithoutWaitingForTheBody) {
  // The answer promises a body that never comes; the status is known anyway.
  receiver_.SetHandler(receiver::Always({.status = 201, .body = "partial", .content_length = 1 << 20}));
  // Only the 7 bytes of "partial" come out of 1,048,576 promised, so a client that read to the end
  // of the body could not succeed here.
  auto answer = Post(receiver_.url() + "/x", "[]", std::chrono::seconds(30));
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 201);
}

TEST_F(ClientTest, GivesTheFinalAnswersRetryAfter) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The cases cover no header, a plain value, a lower-case name with blanks and tabs around the
  // value, and a repeated header. In the last, "1" and "2" are joined as "1, 2" although another
  // header stands between them.
  struct Case {
    Headers sent;
    std::string given;
  } cases[] = {
      {{}, ""},
      {{{"Retry-After", "120"}}, "120"},
      {{{"retry-after", " \tSun, 06 Nov 1994 08:49:37 GMT \t"}}, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {{{"Retry-After", "1"}, {"X-Other", "y"}, {"Retry-After", "2"}}, "1, 2"},
  };
  for (const Case& c : cases) {
    receiver_.SetHandler(receiver::Always({.status = 503, .headers = c.sent}));
    auto answer = Post(receiver_.url() + "/x", "[]");
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->retry_after, c.given);
  }
  // Checks the receiver's own date formatter, which must give the same text as the case above. The
  // extra 900 ms are dropped, not rounded up to second 38.
  EXPECT_EQ(receiver::HttpDate(std::chrono::sys_days(std::chrono::November / 6 / 1994) + std::chrono::hours(8) +
                               std::chrono::minutes(49) + std::chrono::seconds(37) + std::chrono::milliseconds(900)),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  // Only the final answer's counts, not a redirect's on the way.
  receiver_.SetHandler([](const receiver::Request& r) {
    if (r.target == "/start") {
      return receiver::Reply{.status = 307, .location = "/moved", .headers = {{"Retry-After", "5"}}};
    }
    return receiver::Reply{.status = 503};
  });
  auto answer = Post(receiver_.url() + "/start", "[]");
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 503);
  // A client that kept the value from an earlier hop would give "5" here.
  EXPECT_EQ(answer->retry_after, "");
}

// Which redirects are followed: only those that repeat the request with its
// body. The others are the final answer, so a POST is never turned into a
// bodiless GET whose 2xx would pass for the body's acceptance.
struct RedirectCase {
  int status;
  bool followed;
};

// Each status runs as its own test with a fresh fixture, so the request counts start from zero.
class RedirectTest : public ClientTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, RepeatsThePostOrStops) {
  const RedirectCase c = GetParam();
  receiver_.SetHandler([&](const receiver::Request& r) {
    // The Location is relative, so a followed redirect also shows that it is resolved against the
    // URL that sent it: the answer's url must be the receiver's address plus "/moved?x=1".
    if (r.target == "/start") return receiver::Reply{.status = c.status, .location = "/moved?x=1"};
    return receiver::Reply{.status = 202};
  });
  auto answer = Post(receiver_.url() + "/start", "[1]");
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const auto requests = receiver_.requests();
  if (!c.followed) {
    EXPECT_EQ(answer->status, c.status);
    // A single request proves that the Location was left alone, not just that the first status was
    // reported.
    EXPECT_EQ(requests.size(), 1u);
    return;
  }
  EXPECT_EQ(answer->status, 202);
  EXPECT_EQ(answer->url, receiver_.url() + "/moved?x=1");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/moved?x=1");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "[1]");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/json");
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectTest,
                         ::testing::Values(RedirectCase{301, false}, RedirectCase{302, false}, RedirectCase{303, false},
                                           RedirectCase{307, true}, RedirectCase{308, true}));

// Unlike a 301 or 302, a 307 or 308 that cannot be followed is an error and not a final answer.
// The message starts with the URL that sent the redirect and gives the refused target in the
// cause.
TEST_F(ClientTest, RedirectToPlainHttpIsRefused) {
  for (int status : {307, 308}) {
    receiver_.SetHandler(receiver::Always({.status = status, .location = "http://127.0.0.1:9/batch"}));
    auto answer = Post(receiver_.url() + "/x", "[1]");
    ASSERT_FALSE(answer.has_value()) << status;
    EXPECT_EQ(
        answer.error().message(),
        "Post \"" + receiver_.url() + "/x\": refused to follow a redirect to \"http://127.0.0.1:9/batch\": not https");
  }
}

TEST_F(ClientTest, KeepsTheConnectionBetweenExchanges) {
  http::Client client;
  for (int i = 0; i < 3; ++i) {
    auto request = http::NewRequest("POST", receiver_.url() + "/x", "[]");
    ASSERT_TRUE(request.has_value());
    auto deadline = deadline::Deadline::After(std::chrono::seconds(30));
    auto answer = client.Do(deadline, *request);
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
  }
  EXPECT_EQ(receiver_.requests().size(), 3u);
  // Three requests over one connection: the handle must outlive each exchange and leave the
  // connection fit for the next, though the answer's body is not read.
  EXPECT_EQ(receiver_.connections(), 1u);
}

TEST_F(ClientTest, RedirectWithoutLocationIsTheAnswer) {
  receiver_.SetHandler(receiver::Always({.status = 302}));
  auto answer = Post(receiver_.url() + "/x", "[]");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 302);
}

// With hops at 10, /r/0 to /r/9 redirect and /r/10 answers 200: 10 redirects, 11 requests. With
// hops at 11, /r/10 sends an eleventh redirect, which is not followed, so the count is again 11
// and the error names /r/11, the URL never requested.
TEST_F(ClientTest, FollowsTenRedirectsAndStopsAtTheEleventh) {
  // /r/<n> redirects to /r/<n+1> until n reaches `hops`.
  for (int hops : {10, 11}) {
    receiver::Receiver chain(ca_->Issue({"127.0.0.1"}), [hops](const receiver::Request& r) {
      // Drops the three characters "/r/", leaving the number: "/r/7" gives 7.
      const int n = std::stoi(r.target.substr(3));
      if (n < hops) return receiver::Reply{.status = 307, .location = "/r/" + std::to_string(n + 1)};
      return receiver::Reply{.status = 200};
    });
    auto answer = Post(chain.url() + "/r/0", "[]");
    if (hops == 10) {
      ASSERT_TRUE(answer.has_value()) << answer.error().message();
      EXPECT_EQ(chain.requests().size(), 11u);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().message(), "Post \"" + chain.url() + "/r/11\": stopped after 10 redirects");
      EXPECT_EQ(chain.requests().size(), 11u);
    }
  }
}

TEST_F(ClientTest, DeadlineEndsASlowExchange) {
  receiver_.SetHandler(receiver::Always({.status = 200, .delay = std::chrono::seconds(30)}));
  const std::string url = receiver_.url() + "/slow";
  // The 300 ms limit runs out long before the server's 30 s delay. The exact text below requires
  // the deadline's own wording, not a timeout message from libcurl.
  auto answer = Post(url, "[]", std::chrono::milliseconds(300));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "Post \"" + url + "\": deadline exceeded");
}

TEST_F(ClientTest, ExpiredDeadlineSendsNothing) {
  auto request = NewRequest("POST", receiver_.url() + "/x", "[]");
  ASSERT_TRUE(request.has_value());
  // A limit of zero has already passed by the time Do looks at it.
  const auto expired = deadline::Deadline::After(std::chrono::nanoseconds(0));
  auto answer = client_.Do(expired, *request);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message(), HasSubstr("deadline exceeded"));

  // Ten seconds are left on this one, so the failure can only come from Cancel, and it must read
  // "canceled" and not "deadline exceeded".
  auto cancelled = deadline::Deadline::After(std::chrono::seconds(10));
  cancelled.Cancel();
  answer = client_.Do(cancelled, *request);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message(), HasSubstr(": canceled"));
  // Covers both attempts above: neither may reach the server.
  EXPECT_TRUE(receiver_.requests().empty());
}

TEST_F(ClientTest, RefusesCertificatesItCannotVerify) {
  auto stranger = receiver::TestCa::Create("some other CA");
  // Each certificate fails exactly one check: the first has the right address but an authority
  // outside the bundle, the second a known authority but another host's name.
  struct Case {
    const char* what;
    receiver::ServerIdentity identity;
  } cases[] = {
      {"unknown authority", stranger->Issue({"127.0.0.1"})},
      {"wrong host name", ca_->Issue({"other.example"})},
  };
  for (const Case& c : cases) {
    receiver::Receiver server(c.identity);
    const std::string url = server.url() + "/x";
    auto answer = Post(url, "[]");
    ASSERT_FALSE(answer.has_value()) << c.what;
    // Only the prefix is compared, because the cause after it is worded by the libraries
    // underneath.
    EXPECT_THAT(answer.error().message(), StartsWith("Post \"" + url + "\": ")) << c.what;
    EXPECT_TRUE(server.requests().empty()) << c.what;
  }
}

TEST_F(ClientTest, SslCertFileReplacesTheSystemBundle) {
  // Without our authority in the bundle the same server is not trusted.
  env_.Set("SSL_CERT_FILE", dir_.path() + "/missing.pem");
  auto answer = Post(receiver_.url() + "/x", "[]");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(receiver_.requests().empty());
}

TEST_F(ClientTest, AnOptionLibcurlRefusesEndsTheExchangeBeforeSending) {
  // libcurl takes no option text longer than 8 MB: a bundle path that long
  // is refused when the transfer is set up, and the failure names the option.
  env_.Set("SSL_CERT_FILE", std::string(9'000'000, 'x'));
  const std::string url = receiver_.url() + "/x";
  auto answer = Post(url, "[]");
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message(), StartsWith("Post \"" + url + "\": cannot set CURLOPT_CAINFO: "));
  EXPECT_TRUE(receiver_.requests().empty());

  // The handle is set up from scratch for the next exchange.
  env_.Set("SSL_CERT_FILE", dir_.path() + "/ca.pem");
  // This reuses client_, so it also shows that the corrected path is read again for a new
  // exchange.
  answer = Post(url, "[]");
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
}

TEST_F(ClientTest, UsesTheProxyOfTheEnvironment) {
  receiver::ConnectProxy proxy(receiver_.port());
  for (const char* variable : {"HTTPS_PROXY", "https_proxy"}) {
    client_ = Client();  // a new connection, through the proxy again
    // Lives for one turn of the loop, so the second turn tests the lower-case variable without the
    // upper-case one still set.
    ScopedEnv env;
    env.Set(variable, proxy.url());
    // The name is never resolved here: the proxy is asked for it.
    auto answer = Post("https://lumbrook.test/lb/batch", "[7]");
    ASSERT_TRUE(answer.has_value()) << variable << ": " << answer.error().message();
    EXPECT_EQ(answer->status, 200);
  }
  // The URL names no port, so the proxy is asked for 443, the https default; it passes the tunnel
  // on to the receiver's real port. One entry per turn shows that both spellings were honoured.
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"lumbrook.test:443", "lumbrook.test:443"}));
  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Here the host is a name, so it is sent in the TLS handshake, unlike the bare address in the
  // first test. It also shows that TLS runs through the tunnel to the receiver.
  EXPECT_EQ(requests[0].tls_server_name, "lumbrook.test");
  EXPECT_EQ(requests[0].body, "[7]");
}

TEST_F(ClientTest, ProxyExclusionsAndSchemes) {
  receiver::ConnectProxy proxy(receiver_.port());
  const std::string port = std::to_string(receiver_.port());
  // Any valid port but the receiver's own: 40000 gives 40001, while 65535 wraps to 1 to stay in
  // range.
  const std::string other_port = std::to_string(receiver_.port() == 65535 ? 1 : receiver_.port() + 1);
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool proxied;
  } cases[] = {
      {"NO_PROXY names the host", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "example.org,127.0.0.1"}}, false},
      {"no_proxy in lower case", {{"HTTPS_PROXY", proxy.url()}, {"no_proxy", "127.0.0.1"}}, false},
      {"NO_PROXY for other hosts", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "example.org"}}, true},
      {"NO_PROXY names the host and port", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1:" + port}}, false},
      {"NO_PROXY names another port", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1:" + other_port}}, true},
      {"NO_PROXY names the range", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.0/8"}}, false},
      {"HTTP_PROXY is for plain http", {{"HTTP_PROXY", proxy.url()}, {"http_proxy", proxy.url()}}, false},
      {"ALL_PROXY is not read", {{"ALL_PROXY", proxy.url()}, {"all_proxy", proxy.url()}}, false},
  };
  // The proxy's list grows across cases, so a running total is compared. The receiver can be
  // reached with or without the proxy, so success alone proves nothing: a direct case must leave
  // the total unchanged, and after all eight it is 2.
  size_t expected_targets = 0;
  for (const Case& c : cases) {
    client_ = Client();  // no connection kept from the case before
    ScopedEnv env;
    for (const auto& [name, value] : c.env) env.Set(name, value);
    auto answer = Post(receiver_.url() + "/x", "[]");
    ASSERT_TRUE(answer.has_value()) << c.what << ": " << answer.error().message();
    if (c.proxied) ++expected_targets;
    EXPECT_EQ(proxy.targets().size(), expected_targets) << c.what;
  }
}

TEST_F(ClientTest, UnreachableServiceNamesTheRequest) {
  int port;
  {
    // Borrowed only for its port number: the receiver is destroyed at the end of this block,
    // leaving a port where it no longer listens.
    receiver::Receiver gone(ca_->Issue({"127.0.0.1"}));
    port = gone.port();
  }
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
  auto answer = Post(url, "[]");
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message(), StartsWith("Post \"" + url + "\": "));
}

TEST_F(ClientTest, HandshakeLimit) {
  // A server that accepts the connection and never says a word.
  receiver::TcpServer silent([](int fd) {
    char byte;
    // Swallows whatever the client sends without replying, and ends when the client closes the
    // connection or recv fails.
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  });
  // Only the handshake limit is shortened; the other options keep their defaults. With 200 ms
  // against a 20 s deadline, the message shows which of the two limits ended the exchange.
  Client impatient(Client::Options{.tls_handshake_timeout = std::chrono::milliseconds(200)});
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  auto request = NewRequest("POST", url, "[]");
  ASSERT_TRUE(request.has_value());
  const auto d = deadline::Deadline::After(std::chrono::seconds(20));
  auto answer = impatient.Do(d, *request);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "Post \"" + url + "\": TLS handshake timeout");
}

// The malformed URLs are, in order: empty, without a scheme, without a host, with a space in the
// host, and with an empty scheme. URLs are checked only when libcurl can be loaded, so this test
// needs the library even though it sends nothing.
TEST(NewRequestTest, RejectsMalformedUrls) {
  for (const char* url : {"", "lumbrook.example/batch", "https://", "https://exa mple.com/x", "://x"}) {
    auto request = NewRequest("POST", url, "");
    EXPECT_FALSE(request.has_value()) << url;
  }
  // The counterpart to the loop: a well-formed URL with dots and hyphens in its path must pass, so
  // rejecting everything would not do.
  EXPECT_TRUE(NewRequest("POST", "https://lumbrook.example/lb/api/collectors/dral-cli.v0/batch", "").has_value());
}

}  // namespace
}  // namespace dral::http
