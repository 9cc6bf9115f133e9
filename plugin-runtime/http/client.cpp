#include "plugin-runtime/http/client.h"

#include "plugin-runtime/http/internal/no_proxy.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>

#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/http/internal/libcurl.h"
#include "plugin-runtime/http/internal/trust.h"
#include "plugin-runtime/http/internal/user_info.h"

namespace dral::http {

namespace {

using internal::Libcurl;

// Owners of what libcurl hands out, each freed by the library's own function.
using Url = std::unique_ptr<CURLU, decltype(Libcurl::url_cleanup)>;
using Slist = std::unique_ptr<curl_slist, decltype(Libcurl::slist_free_all)>;

// A text that libcurl allocated, copied out and freed.
std::string TakeCurlString(const Libcurl& lib, char* text) {
  std::string copy(text ? text : "");
  lib.free(text);
  return copy;
}

// The first non-empty of the variables, or "".
std::string Environment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const auto value = base::GetEnvNonEmpty(name)) return std::string(*value);
  }
  return "";
}

// "POST" -> "Post": how a failure names the request's method.
std::string MethodName(std::string_view method) {
  std::string name(method);
  for (size_t i = 0; i < name.size(); ++i) name[i] = i == 0 ? base::ToUpperAscii(name[i]) : base::ToLowerAscii(name[i]);
  return name;
}

// Failures are logged: no URL in them keeps its user information (a
// password of the service's address, a redirect's or the proxy's). The cause
// is libcurl's text, which may quote host names, a proxy setting or what a
// peer answered: shown with its control characters escaped.
errors::Error Failure(std::string_view method, std::string_view url, std::string_view cause,
                      errors::Kind kind = errors::Kind::kOther) {
  std::string text = MethodName(method);
  text += ' ';
  text += errors::Quote(internal::WithoutUserInfo(url));
  text += ": ";
  text += errors::EscapeControls(internal::WithoutUserInfo(cause));
  return errors::Error(std::move(text), kind);
}

// The kind of a failure that an expired deadline caused.
errors::Kind DeadlineKind(const deadline::Deadline& deadline) {
  return deadline.Passed() ? errors::Kind::kTimeout : errors::Kind::kCancelled;
}

// Only 307 and 308 repeat the request as it was, body and all. 301, 302 and
// 303 would turn a POST into a bodiless GET, whose 2xx says nothing about the
// body: they are final answers, judged like any other status.
bool IsFollowedRedirect(int status) { return status == 307 || status == 308; }

// The scheme of an absolute URL, lower case ("https").
std::string SchemeOf(const Libcurl& lib, const std::string& url) {
  Url parsed(lib.url(), lib.url_cleanup);
  char* scheme = nullptr;
  if (!parsed || lib.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      lib.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return "";
  }
  return TakeCurlString(lib, scheme);
}

// Whether NO_PROXY exempts the URL's host and port from the proxy. libcurl's
// own matching is not used: it ignores entries that name a port.
bool ExemptFromProxy(const Libcurl& lib, const std::string& url, const std::string& no_proxy) {
  if (no_proxy.empty()) return false;
  Url parsed(lib.url(), lib.url_cleanup);
  char* host = nullptr;
  char* port = nullptr;
  if (!parsed || lib.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      lib.url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return false;
  }
  const std::string owned_host = TakeCurlString(lib, host);
  if (lib.url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) return false;
  const std::string owned_port = TakeCurlString(lib, port);
  return internal::ProxyExempt(no_proxy, owned_host, std::atoi(owned_port.c_str()));
}

// A Location value resolved against the URL it came from.
errors::Result<std::string> Resolve(const Libcurl& lib, const std::string& base, const std::string& location) {
  Url parsed(lib.url(), lib.url_cleanup);
  if (!parsed || lib.url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return errors::New("malformed URL");
  }
  const CURLUcode code = lib.url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0);
  char* resolved = nullptr;
  if (code != CURLUE_OK || lib.url_get(parsed.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
    return errors::New("failed to parse Location header " + errors::Quote(location) + ": " +
                       internal::UrlErrorText(lib, code));
  }
  return TakeCurlString(lib, resolved);
}

// The sockets libcurl has open, so that the progress callback can tell when
// the TCP connection stands (libcurl's own connect time includes the TLS
// handshake). It lives as long as the handle: libcurl may close a socket at
// any later point.
// Connections are kept alive between exchanges, so every socket carries the
// serial number of its opening: an exchange looks only at the sockets it
// opened itself.
struct Sockets {
  struct Open {
    curl_socket_t fd;
    uint64_t serial;
  };
  std::vector<Open> open;
  uint64_t opened = 0;  // serial of the next socket

  // Whether a socket opened at or after `since` has its TCP connection up.
  bool AnyConnected(uint64_t since) const {
    return std::any_of(open.begin(), open.end(), [&](const Open& socket) {
      sockaddr_storage peer;
      socklen_t length = sizeof peer;
      return socket.serial >= since && ::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    });
  }
};

curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  auto* sockets = static_cast<Sockets*>(user);
  sockets->open.push_back({fd, sockets->opened++});
  return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
  auto& open = static_cast<Sockets*>(user)->open;
  open.erase(std::remove_if(open.begin(), open.end(), [&](const Sockets::Open& socket) { return socket.fd == fd; }),
             open.end());
  return ::close(fd);
}

// An answer body up to this size, announced by its length, is read and
// dropped rather than cut off, so that the connection can be used again.
constexpr long long kDrainedBodyLimit = 64 * 1024;

// What every exchange of one Do shares; the environment is read once.
struct Settings {
  std::string user_agent;
  internal::Trust trust;  // from SSL_CERT_FILE, SSL_CERT_DIR and libcurl's default directory
  std::string no_proxy;   // NO_PROXY
  Client::Options limits;
};

// One exchange (one request, one answer): what it was set up with and what
// it left behind.
struct Exchange {
  const Libcurl* lib = nullptr;
  const deadline::Deadline* deadline = nullptr;
  std::string url{};
  std::string proxy{};  // "" for none
  bool https = false;
  curl_off_t connect_limit_us = 0;
  curl_off_t handshake_limit_us = 0;
  CURL* curl = nullptr;
  const Sockets* sockets = nullptr;
  uint64_t first_socket = 0;        // serial of the first socket this exchange may open
  curl_off_t connected_at_us = -1;  // when the TCP connection stood

  int status = 0;
  std::string location{};
  std::string retry_after{};
  long long content_length = -1;           // as announced, -1 when not
  bool answered = false;                   // the final answer's headers are complete
  std::string abort_cause{};               // set when our own callback stopped the exchange
  char error_text[CURL_ERROR_SIZE] = {0};  // libcurl's own words for a failure
};

// Called by libcurl for every header line of every answer, the status line
// and the closing blank line included.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const size_t space = line.find(' ');
    exchange->status = 0;
    exchange->location.clear();
    exchange->retry_after.clear();
    exchange->content_length = -1;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      for (size_t i = space + 1; i < space + 4 && base::IsDigit(line[i]); ++i) {
        exchange->status = exchange->status * 10 + (line[i] - '0');
      }
    }
  } else if (line.empty()) {
    // 1xx answers (100 Continue, 103) are followed by the real one.
    if (exchange->status >= 200) {
      exchange->answered = true;
      // The headers are all we need. A short body announced by its length
      // is let through (and thrown away), so that the connection stays
      // usable for the next exchange; for any other we stop here instead of
      // waiting for a body that is never read. libcurl then reports a write
      // error, which Do recognises by `answered`.
      if (exchange->content_length >= 0 && exchange->content_length <= kDrainedBodyLimit) return length;
      return 0;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (base::EqualsIgnoringCase(name, "Location")) {
      exchange->location = value;
    } else if (base::EqualsIgnoringCase(name, "Retry-After")) {
      // A header sent twice reads as one, the values joined as HTTP joins
      // the lines of a field; for this one that is no valid value.
      if (!exchange->retry_after.empty()) exchange->retry_after += ", ";
      exchange->retry_after += value;
    } else if (base::EqualsIgnoringCase(name, "Content-Length")) {
      long long announced = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), announced);
      exchange->content_length = ec == std::errc() && end == value.data() + value.size() ? announced : -1;
    }
  }
  return length;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Called by libcurl at least about once a second and whenever data moves.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->deadline->Expired()) {
    exchange->abort_cause = exchange->deadline->Cause();
    return 1;
  }
  curl_off_t elapsed = 0, secured = 0;
  exchange->lib->easy_getinfo(exchange->curl, CURLINFO_TOTAL_TIME_T, &elapsed);
  exchange->lib->easy_getinfo(exchange->curl, CURLINFO_APPCONNECT_TIME_T, &secured);
  // An exchange on a connection kept from an earlier one opens no socket:
  // it is connected and secured from the start.
  const bool opened_own = exchange->sockets->opened > exchange->first_socket;
  if (exchange->connected_at_us < 0) {
    if (exchange->sockets->AnyConnected(exchange->first_socket)) {
      exchange->connected_at_us = elapsed;
    } else if (opened_own && elapsed > exchange->connect_limit_us) {
      exchange->abort_cause = "connect timeout";
      return 1;
    }
  }
  // A connection of this exchange that is up but not yet secured is still
  // shaking hands (through a proxy this includes setting up the tunnel).
  if (exchange->https && opened_own && exchange->connected_at_us >= 0 && secured == 0 &&
      elapsed - exchange->connected_at_us > exchange->handshake_limit_us) {
    exchange->abort_cause = "TLS handshake timeout";
    return 1;
  }
  return 0;
}

std::string UserAgent(const Libcurl& lib) {
  const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
  return std::string("libcurl/") + (info && info->version ? info->version : "");
}

// The CA directory the loaded libcurl uses when none is set, "" when it has
// none or is too old to say (before 7.84).
std::string DefaultCaDirectory(const Libcurl& lib, CURL* curl) {
#if LIBCURL_VERSION_NUM >= 0x075400
  char* directory = nullptr;
  if (lib.easy_getinfo(curl, CURLINFO_CAPATH, &directory) != CURLE_OK || !directory) return "";
  return directory;
#else
  (void)lib;
  (void)curl;
  return "";
#endif
}

Settings ReadSettings(const Libcurl& lib, CURL* curl, const Client::Options& limits) {
  return Settings{
      .user_agent = UserAgent(lib),
      .trust = internal::ChooseTrust(Environment({"SSL_CERT_FILE"}), Environment({"SSL_CERT_DIR"}),
                                     DefaultCaDirectory(lib, curl)),
      .no_proxy = Environment({"NO_PROXY", "no_proxy"}),
      .limits = limits,
  };
}

// The exchange with `url`, before anything is sent: its proxy, by the URL's
// scheme, and its limits.
void Prepare(Exchange& exchange, const Settings& settings, std::string url) {
  const Libcurl& lib = *exchange.lib;
  const std::string scheme = SchemeOf(lib, url);
  exchange.https = scheme == "https";
  exchange.proxy = scheme == "https"  ? Environment({"HTTPS_PROXY", "https_proxy"})
                   : scheme == "http" ? Environment({"HTTP_PROXY", "http_proxy"})
                                      : std::string();
  if (!exchange.proxy.empty() && ExemptFromProxy(lib, url, settings.no_proxy)) exchange.proxy.clear();
  exchange.url = std::move(url);
  exchange.first_socket = exchange.sockets->opened;
  exchange.connect_limit_us =
      std::chrono::duration_cast<std::chrono::microseconds>(settings.limits.connect_timeout).count();
  exchange.handshake_limit_us =
      std::chrono::duration_cast<std::chrono::microseconds>(settings.limits.tls_handshake_timeout).count();
}

// The request's headers plus the client's standard ones. Only those: no
// "Accept: */*", and no "Expect: 100-continue" round trip before a large
// body.
Slist HeaderList(const Libcurl& lib, const Request& request) {
  Slist headers(nullptr, lib.slist_free_all);
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = lib.slist_append(headers.get(), line.c_str());
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  for (const auto& [name, value] : request.headers()) add_header(name + ": " + value);
  add_header("Accept:");
  add_header("Expect:");
  return headers;
}

// Sets options on a handle, each result checked: the first option that
// libcurl refuses is kept as the failure, and the options after it are not
// set. An option is given with its name, `TELEMETRY_CURL_OPTION(CURLOPT_URL)`,
// so that the failure can say which one it was.
class OptionSetter {
 public:
  OptionSetter(const Libcurl& lib, CURL* curl) : lib_(lib), curl_(curl) {}

  template <typename T>
  void Set(CURLoption option, const char* name, T value) {
    if (failure_.empty()) Check(name, lib_.easy_setopt(curl_, option, value));
  }

  // For an option that a libcurl older than its header does not know, and
  // that the exchange can do without.
  template <typename T>
  void SetIfKnown(CURLoption option, const char* name, T value) {
    if (!failure_.empty()) return;
    const CURLcode code = lib_.easy_setopt(curl_, option, value);
    if (code != CURLE_UNKNOWN_OPTION) Check(name, code);
  }

  // For a setting made by a function of its own, which gives libcurl's answer.
  void Apply(const char* name, CURLcode (*apply)(const Libcurl&, CURL*)) {
    if (failure_.empty()) Check(name, apply(lib_, curl_));
  }

  // "cannot set CURLOPT_CAINFO: A libcurl function was given a bad argument"
  errors::Status Result() const {
    if (failure_.empty()) return {};
    return errors::New(failure_);
  }

 private:
  void Check(const char* name, CURLcode code) {
    if (code != CURLE_OK) failure_ = std::string("cannot set ") + name + ": " + lib_.easy_strerror(code);
  }

  const Libcurl& lib_;
  CURL* curl_;
  std::string failure_;
};

#define TELEMETRY_CURL_OPTION(option) option, #option

// Sets the handle up for the exchange, every option from scratch: a
// redirect may change the scheme and with it the proxy. Live connections
// survive the reset. Fails with the first option that libcurl refuses.
// `directory_alone`: verify against the lookup directory only (see
// internal/trust.h), else as usual.
errors::Status SetUpTransfer(Exchange& exchange, const Settings& settings, const Request& request, curl_slist* headers,
                             Sockets& sockets, bool directory_alone) {
  const Libcurl& lib = *exchange.lib;
  CURL* curl = exchange.curl;
  const deadline::Deadline& deadline = *exchange.deadline;
  lib.easy_reset(curl);
  OptionSetter set(lib, curl);
#if LIBCURL_VERSION_NUM >= 0x075700
  // Cleaning the handle up must not wait for a name lookup that the
  // deadline abandoned: the resolver thread may hang on a silent name
  // server for many seconds. An older libcurl at run time lacks the option
  // and waits, as it always did.
  set.SetIfKnown(TELEMETRY_CURL_OPTION(CURLOPT_QUICK_EXIT), 1L);
#endif
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_URL), exchange.url.c_str());
  set.Apply("CURLOPT_PROTOCOLS_STR", internal::AllowOnlyHttp);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_FOLLOWLOCATION), 0L);  // followed by Do, by our rules
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_HTTP_VERSION), static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_SSL_VERIFYPEER), 1L);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_SSL_VERIFYHOST), 2L);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY_SSL_VERIFYPEER), 1L);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY_SSL_VERIFYHOST), 2L);
  const internal::Trust& trust = settings.trust;
  if (directory_alone) {
    // No bundle at all: OpenSSL then reads only the issuers it looks up.
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CAINFO), static_cast<const char*>(nullptr));
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY_CAINFO), static_cast<const char*>(nullptr));
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CAPATH), trust.lookup_dir.c_str());
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY_CAPATH), trust.lookup_dir.c_str());
  } else {
    // libcurl's default bundle and directory, each replaced when named.
    if (!trust.ca_file.empty()) {
      set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CAINFO), trust.ca_file.c_str());
      set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY_CAINFO), trust.ca_file.c_str());
    }
    if (!trust.ca_dir.empty()) {
      set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CAPATH), trust.ca_dir.c_str());
      set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY_CAPATH), trust.ca_dir.c_str());
    }
  }
  // An empty proxy and an empty exclusion list switch libcurl's own reading
  // of the environment off, so only the variables Prepare reads count, and
  // NO_PROXY was applied there.
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_PROXY), exchange.proxy.c_str());
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_NOPROXY), "");
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_SUPPRESS_CONNECT_HEADERS), 1L);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_ACCEPT_ENCODING), "gzip");
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_USERAGENT), settings.user_agent.c_str());
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_HTTPHEADER), headers);
  const std::string& method = request.method();
  if (method == "POST") {
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_POST), 1L);
    // Not copied: the body stays where the caller keeps it.
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_POSTFIELDS), request.body().data());
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_POSTFIELDSIZE_LARGE), static_cast<curl_off_t>(request.body().size()));
  } else if (method == "GET") {
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_HTTPGET), 1L);
  } else {
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CUSTOMREQUEST), method.c_str());
  }
  // libcurl's connect phase includes the TLS handshake; our own limits for
  // the two parts are kept by OnProgress, this is only the outer bound.
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CONNECTTIMEOUT_MS),
          static_cast<long>((settings.limits.connect_timeout + settings.limits.tls_handshake_timeout).count()));
  // The deadline, to the millisecond, rounded up so that libcurl never
  // gives up before it has passed. OnProgress also catches cancellation.
  if (deadline.When() != deadline::Deadline::Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.Remaining()).count() + 1;
    set.Set(TELEMETRY_CURL_OPTION(CURLOPT_TIMEOUT_MS), static_cast<long>(std::min<long long>(left, LONG_MAX)));
  }
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_OPENSOCKETFUNCTION), OpenSocket);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_OPENSOCKETDATA), &sockets);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CLOSESOCKETFUNCTION), CloseSocket);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_CLOSESOCKETDATA), &sockets);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_NOPROGRESS), 0L);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_XFERINFOFUNCTION), OnProgress);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_XFERINFODATA), &exchange);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_HEADERFUNCTION), OnHeader);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_HEADERDATA), &exchange);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_WRITEFUNCTION), DiscardBody);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_ERRORBUFFER), exchange.error_text);
  return set.Result();
}

// After the transfer, or a setup that stopped: the handle must not keep
// pointers to the error buffer and the header list, which die with the
// exchange.
errors::Status Unhook(const Exchange& exchange) {
  OptionSetter set(*exchange.lib, exchange.curl);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_ERRORBUFFER), nullptr);
  set.Set(TELEMETRY_CURL_OPTION(CURLOPT_HTTPHEADER), nullptr);
  return set.Result();
}

#undef TELEMETRY_CURL_OPTION

// One attempt at the exchange with `url`: libcurl's result, or the option
// that could not be set.
errors::Result<CURLcode> Attempt(Exchange& exchange, const Settings& settings, const std::string& url,
                                 const Request& request, curl_slist* headers, Sockets& sockets, bool directory_alone) {
  Prepare(exchange, settings, url);
  if (auto set = SetUpTransfer(exchange, settings, request, headers, sockets, directory_alone); !set) {
    (void)Unhook(exchange);  // the setup may have stopped after the header list
    return set.error();
  }
  const CURLcode code = exchange.lib->easy_perform(exchange.curl);
  if (auto unhooked = Unhook(exchange); !unhooked) return unhooked.error();
  return code;
}

// Whether an attempt with the lookup directory alone failed on the peer's
// (or the proxy's) certificate, or on the directory itself. No byte of the
// request has left then: TLS stands before anything is sent through it.
bool RefusedByDirectory(const Exchange& exchange, CURLcode code) {
  return !exchange.answered && exchange.abort_cause.empty() && !exchange.deadline->Expired() &&
         (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE);
}

// Why an exchange ended without its final answer.
std::string FailureCause(const Exchange& exchange, CURLcode code) {
  if (!exchange.abort_cause.empty()) return exchange.abort_cause;
  if (code == CURLE_OPERATION_TIMEDOUT && exchange.deadline->Expired()) return exchange.deadline->Cause();
  if (code == CURLE_OK) return "no answer";  // a transfer that ended without answer headers
  // libcurl names the proxy setting as it was given, perhaps without a
  // scheme, in its complaints about it.
  return internal::WithoutUserInfo(exchange.error_text[0] ? exchange.error_text : exchange.lib->easy_strerror(code),
                                   exchange.proxy);
}

// Where the answer sends the request next: nothing when it is the final
// answer, else the next URL. Fails when the redirect may not be followed;
// `followed` counts the redirects followed so far.
errors::Result<std::optional<std::string>> NextHop(const Exchange& exchange, std::string_view method, int followed,
                                                   int max_redirects) {
  if (!IsFollowedRedirect(exchange.status) || exchange.location.empty()) return std::optional<std::string>();
  const Libcurl& lib = *exchange.lib;
  auto next = Resolve(lib, exchange.url, exchange.location);
  if (!next) return Failure(method, exchange.url, next.error().message());
  // The body goes only where TLS protects it.
  if (SchemeOf(lib, *next) != "https") {
    return Failure(method, exchange.url, "refused to follow a redirect to " + errors::Quote(*next) + ": not https");
  }
  if (followed >= max_redirects) {
    return Failure(method, *next, "stopped after " + std::to_string(max_redirects) + " redirects");
  }
  return std::move(*next);
}

}  // namespace

void Request::SetHeader(std::string name, std::string value) {
  for (auto& header : headers_) {
    if (base::EqualsIgnoringCase(header.first, name)) {
      header.second = std::move(value);
      return;
    }
  }
  headers_.emplace_back(std::move(name), std::move(value));
}

errors::Result<Request> NewRequest(std::string method, std::string url, std::string_view body) {
  auto lib = internal::LoadLibcurl();
  // Without libcurl the URL cannot be checked here; Do then fails with the
  // loader's message before anything is sent.
  if (!lib) return Request(std::move(method), std::move(url), body);
  Url parsed((*lib)->url(), (*lib)->url_cleanup);
  if (!parsed) return errors::New("out of memory");
  // Only absolute URLs: no scheme guessing, no default scheme.
  const CURLUcode code = (*lib)->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) {
    return errors::New("malformed URL " + errors::Quote(url) + ": " + internal::UrlErrorText(**lib, code));
  }
  return Request(std::move(method), std::move(url), body);
}

struct Client::Handle {
  // Declared first: the handle's clean-up may still close sockets.
  Sockets sockets;
  // Both set by Load.
  const Libcurl* lib = nullptr;
  std::unique_ptr<CURL, decltype(Libcurl::easy_cleanup)> curl{nullptr, nullptr};
  // Set once verification against the lookup directory alone failed: the
  // exchanges after it go straight to the usual trust settings.
  bool directory_refused = false;
};

Client::Client() : Client(Options{}) {}

Client::Client(Options options) : options_(options), handle_(std::make_unique<Handle>()) {}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

errors::Status Client::Load() {
  if (!handle_) handle_ = std::make_unique<Handle>();  // a client moved from
  if (handle_->curl) return {};
  auto lib = internal::LoadLibcurl();
  if (!lib) return lib.error();
  handle_->lib = *lib;
  handle_->curl = {(*lib)->easy_init(), (*lib)->easy_cleanup};
  if (!handle_->curl) return errors::New("cannot create an HTTP handle");
  return {};
}

errors::Result<Response> Client::Do(const deadline::Deadline& deadline, const Request& request) {
  if (auto loaded = Load(); !loaded) {
    return Failure(request.method(), request.url(), loaded.error().message());
  }
  const Libcurl& lib = *handle_->lib;
  const Settings settings = ReadSettings(lib, handle_->curl.get(), options_);

  std::string url = request.url();
  for (int redirects = 0;; ++redirects) {
    if (deadline.Expired()) {
      return Failure(request.method(), url, deadline.Cause(), DeadlineKind(deadline));
    }

    const Slist headers = HeaderList(lib, request);
    const auto fresh = [&] {
      return Exchange{.lib = &lib, .deadline = &deadline, .curl = handle_->curl.get(), .sockets = &handle_->sockets};
    };
    Exchange exchange = fresh();
    bool directory_alone = !settings.trust.lookup_dir.empty() && !handle_->directory_refused;
    auto code = Attempt(exchange, settings, url, request, headers.get(), handle_->sockets, directory_alone);
    if (code && directory_alone && RefusedByDirectory(exchange, *code)) {
      // The same attempt with the usual trust settings, whose answer is the
      // one that counts; this client asks the directory alone no more.
      handle_->directory_refused = true;
      exchange = fresh();
      code = Attempt(exchange, settings, url, request, headers.get(), handle_->sockets, false);
    }
    if (!code) return Failure(request.method(), url, code.error().message());
    if (!exchange.answered) {
      const errors::Kind kind = deadline.Expired() ? DeadlineKind(deadline) : errors::Kind::kOther;
      return Failure(request.method(), url, FailureCause(exchange, *code), kind);
    }

    auto next = NextHop(exchange, request.method(), redirects, options_.max_redirects);
    if (!next) return next.error();
    if (!*next) return Response{exchange.status, url, std::move(exchange.retry_after)};
    url = std::move(**next);
  }
}

}  // namespace dral::http
