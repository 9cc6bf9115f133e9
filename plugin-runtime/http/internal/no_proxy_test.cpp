#include "plugin-runtime/http/internal/no_proxy.h"

#include <gtest/gtest.h>

namespace dral::http::internal {
namespace {

TEST(NoProxy, EntriesWithAndWithoutPorts) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool exempt;
  };
  const Case cases[] = {
      {"", "example.com", 443, false},
      {"*", "example.com", 443, true},
      {"example.org, *", "example.com", 443, true},
      // Host names and domains, on any port.
      {"example.com", "example.com", 443, true},
      {"example.com", "api.example.com", 8443, true},
      {"example.com", "badexample.com", 443, false},
      {"example.com", "example.com.org", 443, false},
      {".example.com", "api.example.com", 443, true},
      {".example.com", "example.com", 443, true},
      {"*.example.com", "a.b.example.com", 443, true},
      {"EXAMPLE.com", "Example.COM", 443, true},
      {"example.com.", "example.com", 443, true},
      {"localhost", "127.0.0.1", 443, false},  // nothing is resolved
      // With a port: that host on that port only.
      {"127.0.0.1:18444", "127.0.0.1", 18444, true},
      {"127.0.0.1:18444", "127.0.0.1", 18445, false},
      {"example.com:8443", "api.example.com", 8443, true},
      {"example.com:8443", "example.com", 443, false},
      {"example.com:443", "example.com", 443, true},  // the scheme's default port
      {"[::1]:8443", "[::1]", 8443, true},
      {"[::1]:8443", "[::1]", 443, false},
      {"example.com:x", "example.com", 443, false},  // not a port: matches nothing
      {"example.com:70000", "example.com", 443, false},
      // Addresses, compared as addresses.
      {"127.0.0.1", "127.0.0.1", 443, true},
      {"127.0.0.1", "127.0.0.2", 443, false},
      {"::1", "[::1]", 443, true},
      {"[0:0::1]", "[::1]", 443, true},
      {"0.0.1", "127.0.0.1", 443, false},  // no suffix matching of addresses
      // Address ranges.
      {"10.0.0.0/8", "10.20.30.40", 443, true},
      {"10.0.0.0/8", "11.0.0.1", 443, false},
      {"127.0.0.0/31", "127.0.0.1", 443, true},
      {"127.0.0.0/32", "127.0.0.1", 443, false},
      {"0.0.0.0/0", "192.0.2.1", 443, true},
      {"fd00::/8", "[fd12::1]", 443, true},
      {"fd00::/8", "[fe80::1]", 443, false},
      {"10.0.0.0/8", "10.example.com", 443, false},
      {"10.0.0.0/33", "10.0.0.1", 443, false},
      // Lists: commas and white space between entries.
      {"example.org,127.0.0.1:1, 127.0.0.1:18444", "127.0.0.1", 18444, true},
      {" example.org\texample.com ", "example.com", 443, true},
      {",,", "example.com", 443, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxyExempt(c.list, c.host, c.port), c.exempt) << '"' << c.list << "\" for " << c.host << ':' << c.port;
  }
}

}  // namespace
}  // namespace dral::http::internal
