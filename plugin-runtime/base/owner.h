// owner: who owns what root creates for a user. Root that runs with a user's
// HOME (a first command through sudo, say) makes the configuration's
// directory, its lock file, a recovery copy or a wait record beside the
// user's database; left root's, they would lock the user out of their own
// files. So a file or directory that root creates in a directory of another
// user is given to that directory's owner and group, as the user's own run
// would have made it.
//
//   base::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
//   if (auto given = base::GiveToDirectoryOwner(file.get(), DirOf(path)); !given) ...  // the errno
//
// The failure is the errno of the call that failed, as everywhere in base.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <expected>
#include <string>

namespace dral::base {

// When `creator` is root and the directory `dir` (links followed) belongs to
// another user, changes the owner and group of the open file `fd`, just
// created in `dir`, to the directory's. Otherwise nothing happens: a file
// of an ordinary run is the user's already, and a file root creates in a
// directory of root's stays root's. Call it only on a file that the caller
// has just created itself (O_EXCL): it hands the file over unchecked.
std::expected<void, int> GiveToDirectoryOwner(int fd, const std::string& dir, uid_t creator = ::geteuid());

}  // namespace dral::base
