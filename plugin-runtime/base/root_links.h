// root_links: whether a process running as root may follow the symbolic
// links on a path. Root that runs with a user's HOME (through sudo, say)
// would otherwise read and write wherever that user's links point: a link
// from the user's configuration to a file of root's would have that file
// rewritten, a dangling one would create a file of root's wherever it
// points. So a link that belongs to another user is followed only to a file
// of that same user's, never to anyone else's file nor to a missing one; the
// follower's own links are followed as always.
//
//   if (auto followed = base::MayFollowAsRoot(path); !followed) return "..." + followed.error();
//   // "/home/ann/.config/dral/config.yaml: a link of user 1000 to a file that is not theirs"
//
// The failure is the text a message shows (paths as they are; the caller
// escapes them), not an errors::Result, as everywhere in base.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

namespace dral::base {

// Walks `path` element by element, as the kernel resolves it, and checks
// every symbolic link met on the way (in any element, and in the links'
// own targets): a link whose owner is not `follower` must lead to an
// existing file (or directory) owned by the link's owner. A path without
// links, or with a missing element that is no link, passes. Fails with the
// text naming the first link that breaks the rule, or a failed lstat or
// readlink, or too many links.
std::expected<void, std::string> MayFollow(const std::string& path, uid_t follower);

// MayFollow for root when the process runs as root (effective user 0); any
// other process may follow every link (the kernel's permissions bound it),
// and this returns at once without looking at the path.
std::expected<void, std::string> MayFollowAsRoot(const std::string& path);

}  // namespace dral::base
