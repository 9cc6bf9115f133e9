// path: lexical joining and cleaning of slash-separated paths.
//
// Nothing here touches the file system; "." and ".." are resolved on the text
// alone, the way the configuration and lock paths are derived.
//
//   config::internal::JoinPath({"/home/ann/", "./.config/dral"})  // "/home/ann/.config/dral"
//   config::internal::DirPath("/tmp/x/cfg.yaml")                   // "/tmp/x"
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace dral::config::internal {

// The shortest path naming the same file by lexical processing alone:
// repeated slashes collapse, "." elements go, ".." removes the element before
// it (and is dropped right after the root), no trailing slash. "" gives ".".
std::string CleanPath(std::string_view path);

// The non-empty parts put together with one "/" between them, then cleaned.
// No non-empty part gives ".".
std::string JoinPath(std::initializer_list<std::string_view> parts);

// Everything before the last "/", cleaned; "." when there is no "/".
std::string DirPath(std::string_view path);

}  // namespace dral::config::internal
