// no_proxy: whether the NO_PROXY list exempts a request from the proxy.
//
//   if (http::internal::ProxyExempt("localhost,127.0.0.1:8443,10.0.0.0/8", "127.0.0.1", 8443)) ...
//
// The list is split at commas and white space; case does not matter. An
// entry is
//   - "*": every host;
//   - a host name, optionally with a leading "." or "*.": that name and every
//     name below it ("example.com" matches example.com and a.example.com);
//   - an IP address (IPv6 with or without brackets): that address;
//   - an address range in CIDR form ("10.0.0.0/8", "fd00::/8"): every
//     address in it;
// and a host name or an address may carry ":port" ("[::1]:8443" for IPv6),
// which limits it to that port; without one it matches on every port. A
// host name never matches an address or the other way round: nothing is
// resolved. Entries that fit none of these forms match nothing.
#pragma once

#include <string_view>

namespace dral::http::internal {

// `host` as it stands in the URL (an IPv6 address in brackets or not);
// `port` the URL's port, or the scheme's default.
bool ProxyExempt(std::string_view no_proxy, std::string_view host, int port);

}  // namespace dral::http::internal
