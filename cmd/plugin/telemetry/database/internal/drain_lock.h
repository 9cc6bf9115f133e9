// One drain of a usage database at a time. The host tool starts a collect
// after every command, and commands that end together start several at once:
// each would send the same rows. A drain therefore holds an advisory lock on
// a file beside the database, "<database>.collect.lock", taken without
// waiting; whoever finds it held leaves the rows to the drain that holds it.
//
//   auto lock = internal::TakeDrainLock("/home/u/.dral/usage.db");
//   if (!lock) ...               // the lock file cannot be opened
//   else if (!*lock) return {};  // another drain is running
//   ...                          // released when *lock goes
#pragma once

#include <memory>
#include <string>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

// The held lock, or null when another process holds it.
errors::Result<std::unique_ptr<base::Fd>> TakeDrainLock(const std::string& dbPath);

}  // namespace database::internal
