// receiver: a local HTTPS collection service for tests, the demo and the
// benchmark. It listens on 127.0.0.1 with an ephemeral port, records every
// request it gets and answers what the test asks for: a status, a delay, a
// redirect, further headers. It speaks HTTP/1.1 over TLS with a certificate from a TestCa.
//
//   auto ca = receiver::TestCa::Create();
//   receiver::Receiver r(ca->Issue({"127.0.0.1"}));
//   r.SetHandler([](const receiver::Request&) { return receiver::Reply{.status = 500}; });
//   ... post to r.url() + "/lb/api/collectors/dral-cli.v0/batch" ...
//   EXPECT_EQ(r.requests().at(0).body, "[...]");
//
// The destructor stops it: open connections are shut down, delayed answers
// are abandoned and every thread is joined.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin-runtime/http/testing/test_ca.h"

namespace receiver {

struct Request {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // empty when the receiver does not keep bodies
  size_t body_size = 0;
  std::string tls_server_name;  // the name the client asked for (SNI), if any

  // The first header of that name (ignoring letter case), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct Reply {
  int status = 200;
  // Waited before answering; a test uses it to outlast the client's deadline.
  std::chrono::milliseconds delay{0};
  std::string location{};  // sent as the Location header when not empty
  // Further header lines, sent as they are in this order ("Retry-After", "60").
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // Announced instead of the body's size when set: announcing more than is
  // sent leaves a client that waits for the whole body hanging.
  std::optional<size_t> content_length{};
};

using Handler = std::function<Reply(const Request&)>;

// A handler that answers every request with the same reply.
Handler Always(Reply reply);

// The time as an HTTP date (IMF-fixdate, whole seconds): "Sun, 06 Nov 1994
// 08:49:37 GMT".
std::string HttpDate(std::chrono::system_clock::time_point when);

struct ReceiverOptions {
  // Off for the benchmark: only the size of each body is recorded.
  bool keep_bodies = true;
  // A slow link: request bodies are read at most this fast (0: no limit).
  size_t read_bytes_per_second = 0;
  // A service that limits its request size: a larger body is read and
  // answered "413 Payload Too Large" without asking the handler (0: no limit).
  size_t max_body_size = 0;
  // Requests for which the connection is reset half-way through the body:
  // the client gets no answer, and nothing is recorded.
  std::function<bool(const Request& head)> reset_mid_body{};
};

class Receiver {
 public:
  explicit Receiver(const ServerIdentity& identity, Handler handler = Always({}), ReceiverOptions options = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>"
  std::string url() const;

  void SetHandler(Handler handler);
  // Takes effect for requests that start after the call.
  void SetOptions(ReceiverOptions options);
  // Copies of the requests received so far, in arrival order. A request is
  // recorded once its body has been read, before it is answered.
  std::vector<Request> requests() const;
  // Waits until at least `count` requests were recorded or the time is up.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit) const;
  // Number of TLS handshakes that failed (an untrusting client hangs up).
  size_t failed_handshakes() const;
  // Number of connections whose TLS handshake succeeded.
  size_t connections() const;
  // Runs for every recorded request on the connection's thread (the
  // standalone receiver writes bodies to files with it).
  void OnRequest(std::function<void(const Request&)> callback);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace receiver
