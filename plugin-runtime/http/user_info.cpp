#include "plugin-runtime/http/internal/user_info.h"

#include <algorithm>

namespace dral::http::internal {

namespace {

constexpr std::string_view kSchemeEnd = "://";

// The proxy setting as it may be shown: its scheme (if any) and what follows
// its last "@". A password may hold characters a URL would not allow, so the
// setting is not parsed: whatever precedes the last "@" is taken as user
// information.
std::string ProxyWithoutUserInfo(std::string_view proxy) {
  const size_t scheme = proxy.find(kSchemeEnd);
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + kSchemeEnd.size();
  const size_t at = proxy.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(proxy);
  return std::string(proxy.substr(0, start)) + std::string(proxy.substr(at + 1));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t done = 0;
  for (size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, done)) {
    out.append(text.substr(done, found - done));
    out.append(to);
    done = found + from.size();
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

std::string WithoutUserInfo(std::string_view text, std::string_view proxy) {
  std::string source;
  if (!proxy.empty() && proxy.find('@') != std::string_view::npos) {
    source = ReplaceAll(text, proxy, ProxyWithoutUserInfo(proxy));
    text = source;
  }
  std::string out;
  size_t done = 0;
  for (size_t scheme = text.find(kSchemeEnd); scheme != std::string_view::npos; scheme = text.find(kSchemeEnd, done)) {
    const size_t start = scheme + kSchemeEnd.size();
    const size_t end = std::min(text.find_first_of("/?#'\"<> \t\r\n", start), text.size());
    const size_t at = text.substr(start, end - start).rfind('@');
    out.append(text.substr(done, start - done));
    done = at == std::string_view::npos ? start : start + at + 1;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace dral::http::internal
