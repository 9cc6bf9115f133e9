#include "plugin-runtime/http/internal/user_info.h"

#include <gtest/gtest.h>

namespace dral::http::internal {
namespace {

TEST(WithoutUserInfoTest, RemovesUserInformationOfEveryUrl) {
  struct Case {
    const char* name;
    std::string text, proxy, want;
  };
  const Case cases[] = {
      {"no URL", "Could not resolve proxy: host", "", "Could not resolve proxy: host"},
      {"URL without user", R"(Post "https://host:8443/a@b": x)", "", R"(Post "https://host:8443/a@b": x)"},
      {"unsupported scheme", "Unsupported proxy scheme for 'ftp://alice:secret@host:9'", "",
       "Unsupported proxy scheme for 'ftp://host:9'"},
      {"malformed IPv6 host", "Unsupported proxy syntax in 'http://alice:secret@[::1'", "",
       "Unsupported proxy syntax in 'http://[::1'"},
      {"user only, path kept", "at https://alice@host/p?q=1#f, and http://b:c@d", "",
       "at https://host/p?q=1#f, and http://d"},
      {"@ in the password", "'http://alice:s@cret@host:9'", "", "'http://host:9'"},
      {"proxy without scheme", "Unsupported proxy syntax in 'alice:secret@[::1'", "alice:secret@[::1",
       "Unsupported proxy syntax in '[::1'"},
      {"proxy with a slash in its password", "in 'http://alice:se/cret@host:9'", "http://alice:se/cret@host:9",
       "in 'http://host:9'"},
      {"proxy without user", "in 'host:9'", "host:9", "in 'host:9'"},
      {"scheme separator at the end", "odd ://", "", "odd ://"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutUserInfo(c.text, c.proxy), c.want) << c.name;
}

}  // namespace
}  // namespace dral::http::internal
