#include "plugin-runtime/http/internal/no_proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin-runtime/base/ascii.h"

namespace dral::http::internal {
namespace {

// An IPv4 or IPv6 address in network byte order.
struct Address {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};
  int bits() const { return v6 ? 128 : 32; }
};

std::optional<Address> ParseAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const std::string terminated(text);  // inet_pton wants a terminated string
  Address a;
  if (::inet_pton(AF_INET, terminated.c_str(), a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (::inet_pton(AF_INET6, terminated.c_str(), a.bytes.data()) == 1) return a;
  return std::nullopt;
}

// Whether the first `prefix` bits of both addresses agree.
bool SamePrefix(const Address& a, const Address& b, int prefix) {
  if (a.v6 != b.v6) return false;
  for (int i = 0; i < prefix; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((a.bytes[size_t(i / 8)] & mask) != (b.bytes[size_t(i / 8)] & mask)) return false;
  }
  return true;
}

std::optional<int> ParseNumber(std::string_view text, int limit) {
  int n = 0;
  if (text.empty() || text.size() > 5) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > limit) return std::nullopt;
  return n;
}

// A fully qualified name may end in a dot; it names the same host.
std::string_view WithoutFinalDot(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

// One entry of the list (lower case, not empty) against the request.
bool Matches(std::string_view entry, std::string_view host, const std::optional<Address>& host_address, int port) {
  if (entry == "*") return true;

  if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const auto network = ParseAddress(entry.substr(0, slash));
    if (!network || !host_address) return false;
    const auto prefix = ParseNumber(entry.substr(slash + 1), network->bits());
    return prefix && SamePrefix(*network, *host_address, *prefix);
  }

  // Split off the port: "[v6]:port", "name:port", "v4:port". An entry with
  // more than one colon and no brackets is a bare IPv6 address.
  std::string_view name = entry;
  std::string_view port_text;
  bool has_port = false;
  if (entry.front() == '[') {
    const size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    name = entry.substr(0, close + 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
      has_port = true;
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    const size_t colon = entry.find(':');
    name = entry.substr(0, colon);
    port_text = entry.substr(colon + 1);
    has_port = true;
  }
  if (has_port) {
    const auto wanted = ParseNumber(port_text, 65535);
    if (!wanted || *wanted != port) return false;
  }

  if (const auto address = ParseAddress(name)) {
    return host_address && SamePrefix(*address, *host_address, address->bits());
  }
  if (host_address) return false;
  // A domain: "*.example.com" and ".example.com" say the same as "example.com".
  if (name.starts_with('*')) name.remove_prefix(1);
  if (name.starts_with('.')) name.remove_prefix(1);
  name = WithoutFinalDot(name);
  if (name.empty()) return false;
  return host == name ||
         (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

}  // namespace

bool ProxyExempt(std::string_view no_proxy, std::string_view host, int port) {
  const std::string lower_host = base::ToLowerAscii(host);
  const std::string_view request_host = WithoutFinalDot(lower_host);
  const std::optional<Address> host_address = ParseAddress(request_host);
  const std::string list = base::ToLowerAscii(no_proxy);
  const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (size_t i = 0; i < list.size();) {
    while (i < list.size() && separator(list[i])) ++i;
    size_t end = i;
    while (end < list.size() && !separator(list[end])) ++end;
    if (end > i && Matches(std::string_view(list).substr(i, end - i), request_host, host_address, port)) return true;
    i = end;
  }
  return false;
}

}  // namespace dral::http::internal
