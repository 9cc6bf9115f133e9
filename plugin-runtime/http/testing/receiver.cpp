/*
 * Serves HTTP/1.1 over TLS on a loopback port, recording requests and sending scripted replies.
 * TcpServer calls Impl::Serve for each connection; Serve does the handshake, then loops: TlsStream
 * supplies the head and body, ParseHead fills a Request, the handler picks a Reply, and the
 * request is recorded before the answer is written. Handler, options, records and counters are
 * shared with the test's thread under one mutex. One condition variable announces both new records
 * and shutdown, so its waits test a predicate.
 */
#include "plugin-runtime/http/testing/receiver.h"

#include <openssl/pem.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/socket.h>

#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/http/testing/internal/openssl.h"
#include "plugin-runtime/http/testing/tcp_server.h"

namespace receiver {

namespace {

using dral::base::EqualsIgnoringCase;

// Returns a view into the same characters, empty when there are only blanks; the caller must copy
// it to keep it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Buffered reading and writing over one accepted TLS connection. With a
// rate, reading keeps pace with a link of that many bytes a second; `pause`
// waits and answers false when the receiver is stopping.
class TlsStream {
 public:
  using Pause = std::function<bool(std::chrono::nanoseconds)>;
  // The clock for the pace starts here, once for the whole connection, not for each request.
  TlsStream(SSL* ssl, size_t bytes_per_second, Pause pause)
      : ssl_(ssl), rate_(bytes_per_second), pause_(std::move(pause)), start_(std::chrono::steady_clock::now()) {}

  // The request head up to and including the blank line; false when the
  // peer hung up or sent more than a sane head.
  bool ReadHead(std::string& head) {
    for (;;) {
      // Bytes after the blank line stay in buffer_, where ReadBody or the next ReadHead finds
      // them; one TLS read may well bring head and body together.
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        return true;
      }
      // The limit is tested before reading, so the buffer may pass 1 MiB by up to one chunk.
      if (buffer_.size() > (1 << 20) || !Fill()) return false;
    }
  }

  // Reads `size` body bytes, appending them to `out` when it is given.
  bool ReadBody(size_t size, std::string* out) {
    if (out) out->reserve(size);
    while (size > 0) {
      if (buffer_.empty() && !Fill()) return false;
      // Never takes more than this body needs, so the start of a following request stays buffered.
      // Without `out` the bytes are counted off and dropped.
      const size_t take = std::min(size, buffer_.size());
      if (out) out->append(buffer_, 0, take);
      buffer_.erase(0, take);
      size -= take;
    }
    return true;
  }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      size_t written = 0;
      if (SSL_write_ex(ssl_, data.data(), data.size(), &written) != 1) return false;
      data.remove_prefix(written);
    }
    return true;
  }

 private:
  bool Fill() {
    // At 1,000,000 bytes a second a read asks for at most 50,000 bytes, a twentieth of a second's
    // worth. Rates under 20 would give 0, hence the lower bound of 1.
    char chunk[64 * 1024];
    // Small reads on a slow link, so that the pace is even.
    const size_t want = rate_ ? std::clamp<size_t>(rate_ / 20, 1, sizeof chunk) : sizeof chunk;
    size_t got = 0;
    if (SSL_read_ex(ssl_, chunk, want, &got) != 1) return false;
    buffer_.append(chunk, got);
    total_ += got;
    if (rate_) {
      // The schedule is cumulative: at 1000 bytes a second, 500 bytes are due 500 ms after start_.
      // Time already spent counts towards it, so only the remainder is waited. Heads count in
      // total_ as well as bodies.
      const auto due = start_ + std::chrono::nanoseconds(static_cast<int64_t>(total_ * 1e9 / rate_));
      const auto now = std::chrono::steady_clock::now();
      if (due > now && !pause_(due - now)) return false;
    }
    return true;
  }

  SSL* ssl_;
  size_t rate_;
  Pause pause_;
  std::chrono::steady_clock::time_point start_;
  size_t total_ = 0;
  std::string buffer_;
};

// Parses the request line and headers; false for a malformed head.
bool ParseHead(std::string_view head, Request& request) {
  // Needs a head that ends with a blank line, as ReadHead delivers it; every search for a line end
  // relies on that. "POST /batch HTTP/1.1" has its spaces at 4 and 11, giving "POST" and "/batch";
  // the version is not looked at.
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    line = head.substr(pos, line_end - pos);
    pos = line_end + 2;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // Copied, because the views point into the caller's head. Repeated names are kept as separate
    // entries, and Header returns the first.
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
  }
  return true;
}

}  // namespace

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return "";
}

bool Request::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return EqualsIgnoringCase(header.first, name); });
}

Handler Always(Reply reply) {
  return [reply](const Request&) { return reply; };
}

std::string HttpDate(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // floor rather than a cast, which would round towards zero: one millisecond before 1970 must
  // come out as 31 December 1969, 23:59:59.
  const auto day = floor<days>(when);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(floor<seconds>(when - day));
  char text[64];
  // c_encoding counts from Sunday as 0, matching kDays; months count from 1, hence the
  // subtraction.
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02lld:%02lld:%02lld GMT", kDays[weekday(day).c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()), static_cast<long long>(clock.seconds().count()));
  return text;
}

class Receiver::Impl {
 public:
  Impl(const ServerIdentity& identity, Handler handler, ReceiverOptions options)
      : handler_(std::move(handler)), options_(options) {
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    if (!ctx_) internal::Die("cannot make a TLS context");
    // A memory BIO reads the caller's bytes in place, so `identity` has to outlive only this
    // constructor. The context takes its own references to the certificate and key, and the local
    // owners may release theirs.
    internal::Bio cert_bio(
        BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size())));
    internal::Bio key_bio(
        BIO_new_mem_buf(identity.private_key_pem.data(), static_cast<int>(identity.private_key_pem.size())));
    internal::Cert cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    internal::PKey key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!cert || !key || SSL_CTX_use_certificate(ctx_.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_.get(), key.get()) != 1) {
      internal::Die("cannot load the server identity");
    }
    // No ALPN: clients fall back to HTTP/1.1, the one protocol served here.
    server_ = std::make_unique<TcpServer>([this](int fd) { Serve(fd); });
  }

  ~Impl() {
    {
      // Set under the mutex so that a thread between testing stopping_ and going to sleep cannot
      // miss the notification. Waits are woken before Stop, which would otherwise have to sit out
      // long reply delays.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_->Stop();
  }

  int port() const { return server_->port(); }

  // Serve copies the handler after reading the body, so a request still uploading during this call
  // gets the new one.
  void SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  void SetOptions(ReceiverOptions options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
  }

  size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

  void OnRequest(std::function<void(const Request&)> callback) {
    std::lock_guard lock(mutex_);
    on_request_ = std::move(callback);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  bool WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Returns at once if enough are already recorded, and false when the time runs out first.
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

  size_t failed_handshakes() const {
    std::lock_guard lock(mutex_);
    return failed_handshakes_;
  }

 private:
  void Serve(int fd) {
    internal::Ssl ssl(SSL_new(ctx_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
    if (SSL_accept(ssl.get()) != 1) {
      std::lock_guard lock(mutex_);
      ++failed_handshakes_;
      return;
    }
    ReceiverOptions options;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      options = options_;
    }
    const char* sni = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
    // The stream keeps this rate for the life of the connection; the other options are read again
    // for each request.
    TlsStream stream(ssl.get(), options.read_bytes_per_second, [this](std::chrono::nanoseconds pause) {
      std::unique_lock lock(mutex_);
      // A sleep that shutdown can cut short. New requests notify the same variable, but the
      // predicate then stays false and the rest of the pause is still waited. wait_for returns the
      // predicate, so the negation gives false when stopping.
      return !changed_.wait_for(lock, pause, [&] { return stopping_; });
    });
    // One turn per request: the connection is kept open after an answer, and the loop ends when
    // the peer hangs up, input is malformed or a write fails.
    for (;;) {
      Request request;
      request.tls_server_name = sni ? sni : "";
      std::string head;
      if (!stream.ReadHead(head)) return;
      if (!ParseHead(head, request)) {
        stream.Write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      // Must precede the body read: a client that sent this header may hold its body back until it
      // sees the interim answer.
      if (EqualsIgnoringCase(request.Header("Expect"), "100-continue")) {
        if (!stream.Write("HTTP/1.1 100 Continue\r\n\r\n")) return;
      }
      const std::string length_text = request.Header("Content-Length");
      size_t length = 0;
      if (!length_text.empty()) {
        // The whole text must be a number that fits: "12x" stops early, and "-5" or an overflow
        // sets ec. Such a connection is closed without an answer. A missing header means an empty
        // body.
        const auto [end, ec] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
        if (ec != std::errc() || end != length_text.data() + length_text.size()) return;
      }
      {
        std::lock_guard lock(mutex_);
        options = options_;
      }
      // The predicate sees only the head, as the body is still unread. Of 1001 bytes, 500 are
      // consumed before the reset.
      if (options.reset_mid_body && options.reset_mid_body(request)) {
        (void)stream.ReadBody(length / 2, nullptr);
        // SO_LINGER with no time makes the close send a reset.
        const linger abort{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
      }
      if (!stream.ReadBody(length, options.keep_bodies ? &request.body : nullptr)) return;
      request.body_size = length;

      // Copied under the lock but called outside it: either function may call back into the
      // receiver, whose methods lock this same non-recursive mutex.
      Handler handler;
      std::function<void(const Request&)> on_request;
      {
        std::lock_guard lock(mutex_);
        handler = handler_;
        on_request = on_request_;
      }
      // Runs before the request is recorded, so once WaitForRequests has counted a request its
      // callback has finished.
      if (on_request) on_request(request);
      // A body of exactly the limit still reaches the handler. Larger ones are recorded too, with
      // the 413 as their answer.
      const bool too_large = options.max_body_size != 0 && length > options.max_body_size;
      const Reply reply = too_large ? Reply{.status = 413} : handler(request);
      {
        std::lock_guard lock(mutex_);
        // The handler is done with the request by now, so it can be moved. Recording before the
        // answer lets a client that has its reply find the request in requests().
        requests_.push_back(std::move(request));
      }
      changed_.notify_all();
      if (reply.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, reply.delay, [&] { return stopping_; })) return;
      }
      std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
      // With a 2-byte body and content_length 100, the header announces 100 while 2 bytes are
      // sent.
      answer += "Content-Type: text/plain\r\nContent-Length: " +
                std::to_string(reply.content_length.value_or(reply.body.size())) + "\r\n";
      if (!reply.location.empty()) answer += "Location: " + reply.location + "\r\n";
      for (const auto& [name, value] : reply.headers) answer += name + ": " + value + "\r\n";
      answer += "\r\n" + reply.body;
      if (!stream.Write(answer)) return;
    }
  }

  internal::SslCtx ctx_;
  // Guards the members from stopping_ to connections_. ctx_ and server_ are set in the constructor
  // and used without it.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  Handler handler_;
  std::function<void(const Request&)> on_request_;
  ReceiverOptions options_;
  std::vector<Request> requests_;
  size_t failed_handshakes_ = 0;
  size_t connections_ = 0;
  // Last: destroyed (and its threads joined) before the state they use.
  std::unique_ptr<TcpServer> server_;
};

Receiver::Receiver(const ServerIdentity& identity, Handler handler, ReceiverOptions options)
    : impl_(std::make_unique<Impl>(identity, std::move(handler), options)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Receiver::~Receiver() = default;
int Receiver::port() const { return impl_->port(); }
// The host is an address, so a verifying client needs a certificate issued for 127.0.0.1.
std::string Receiver::url() const { return "https://127.0.0.1:" + std::to_string(port()); }
void Receiver::SetHandler(Handler handler) { impl_->SetHandler(std::move(handler)); }
std::vector<Request> Receiver::requests() const { return impl_->requests(); }
bool Receiver::WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
  return impl_->WaitForRequests(count, limit);
}
size_t Receiver::failed_handshakes() const { return impl_->failed_handshakes(); }
size_t Receiver::connections() const { return impl_->connections(); }
void Receiver::SetOptions(ReceiverOptions options) { impl_->SetOptions(std::move(options)); }
void Receiver::OnRequest(std::function<void(const Request&)> callback) { impl_->OnRequest(std::move(callback)); }

}  // namespace receiver
