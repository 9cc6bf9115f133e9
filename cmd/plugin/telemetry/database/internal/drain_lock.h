// One drain of a usage database at a time. The host tool starts a collect
// after every command, and commands that end together start several at once:
// each would send the same rows. A drain therefore holds an advisory lock on
// a file beside the database, "<database>.collect.lock", taken without
// waiting; whoever finds it held leaves the rows to the drain that holds it.
// The lock belongs to the database file, not to the text that names it:
// "<database>" is the file's resolved path (no symbolic link, "." or ".."),
// so every configuration that names the file by a link or another route
// meets at the same lock.
//
//   auto lock = internal::TakeDrainLock("/home/u/.dral/usage.db");
//   if (!lock) ...               // no regular file there, or the lock file cannot be opened
//   else if (!*lock) return {};  // another drain is running
//   ...                          // released when *lock goes
#pragma once

#include <memory>
#include <string>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

// The resolved path of the regular file at `dbPath` (no symbolic link, "."
// or ".."), which names the files beside the database that belong to it.
dral::errors::Result<std::string> ResolvedDatabase(const std::string& dbPath);

// The held lock, or null when another process holds it. A path that does
// not lead to a regular file fails, and no file is created beside it.
dral::errors::Result<std::unique_ptr<dral::base::Fd>> TakeDrainLock(const std::string& dbPath);

}  // namespace database::internal
