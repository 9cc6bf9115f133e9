// http: a small HTTPS client over libcurl for the program's one kind of
// exchange, a request with a body whose answer is judged by its status code.
//
//   http::Client client;                                  // default settings
//   auto request = http::NewRequest("POST", "https://host/path", body);
//   if (!request) ...                                      // malformed URL
//   request->SetHeader("Content-Type", "application/json");
//   errors::Result<http::Response> answer = client.Do(deadline, *request);
//   if (answer) use(answer->status);   // else: Post "https://host/path": <cause>
//   // answer->retry_after: the final answer's Retry-After header, if any
//
// Defaults: certificate and host-name verification always on, against the
// system's roots (SSL_CERT_FILE and SSL_CERT_DIR replace the bundle and the
// directory when set; without SSL_CERT_FILE a hashed directory is tried
// alone first, and the bundle read only when that fails: internal/trust.h);
// HTTP/2 when the server offers it; the proxy from
// HTTPS_PROXY / HTTP_PROXY (by the URL's scheme) minus NO_PROXY, each also in
// lower case; only the redirects that repeat a request as it was, body and
// all (307 and 308), are followed, only to https, at most 10 (max_redirects;
// a 301, 302 or 303 is a final answer like any other); connecting gives up
// after 30 s and a TLS handshake after 10 s. The deadline bounds the whole
// exchange, redirects included. The answer's body is never read: the
// exchange ends once the final answer's headers are in.
//
// libcurl is not linked: the first exchange loads "libcurl.so.4" (see
// internal/libcurl.h), so that a run that sends nothing never loads it nor
// the TLS libraries behind it. When it cannot be loaded, Do fails with the
// loader's message as the cause.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::http {

class Request {
 public:
  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  // Borrowed: the body must outlive every Do with this request.
  std::string_view body() const { return body_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  // Replaces a header of the same name (ignoring letter case) or adds it.
  void SetHeader(std::string name, std::string value);

 private:
  friend errors::Result<Request> NewRequest(std::string method, std::string url, std::string_view body);
  Request(std::string method, std::string url, std::string_view body)
      : method_(std::move(method)), url_(std::move(url)), body_(body) {}

  std::string method_;
  std::string url_;
  std::string_view body_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// A request for an absolute http or https URL; fails when the URL is
// malformed (checked only when libcurl can be loaded).
errors::Result<Request> NewRequest(std::string method, std::string url, std::string_view body);

struct Response {
  int status = 0;
  std::string url;  // the URL that gave the final answer (after redirects)
  // The final answer's Retry-After header as sent (white space at both ends
  // cut; headers of that name sent twice joined by ", "), "" when absent.
  // ParseRetryAfter (retry_after.h) reads it.
  std::string retry_after;
};

class Client {
 public:
  struct Options {
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds tls_handshake_timeout{10'000};
    int max_redirects = 10;
  };

  Client();
  explicit Client(Options options);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // Loads libcurl and makes the connection handle, unless that happened
  // already; fails with the loader's message. Do loads by itself: this is
  // for a caller that wants to know before the first exchange.
  errors::Status Load();

  // Sends the request and follows redirects until a final answer arrives.
  // A failure reads `<Method> "<url>": <cause>`, naming the request that was
  // in flight. Not for use from several threads at once.
  errors::Result<Response> Do(const deadline::Deadline& deadline, const Request& request);

 private:
  struct Handle;
  Options options_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace dral::http
