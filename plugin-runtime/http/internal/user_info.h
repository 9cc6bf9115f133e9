// user_info: URLs in error texts without their user information, so that a
// proxy password never reaches a log line.
//
//   WithoutUserInfo("Unsupported proxy scheme for 'ftp://alice:secret@host:9'")
//   // "Unsupported proxy scheme for 'ftp://host:9'"
//   WithoutUserInfo("Unsupported proxy syntax in 'alice:secret@[::1'", "alice:secret@[::1")
//   // "Unsupported proxy syntax in '[::1'"
#pragma once

#include <string>
#include <string_view>

namespace dral::http::internal {

// `text` with the user information ("user:password@") of every URL in it
// removed: an authority after "://" reaches to the first "/", "?" or "#",
// white space, quote or angle bracket, and everything in it up to its last
// "@" goes. When `proxy` (the proxy setting as configured, which may lack a
// scheme or be malformed) holds an "@", each place where it appears whole
// loses everything between its scheme and its last "@" as well.
std::string WithoutUserInfo(std::string_view text, std::string_view proxy = {});

}  // namespace dral::http::internal
