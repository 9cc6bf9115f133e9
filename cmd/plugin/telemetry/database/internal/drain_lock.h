// One drain of a usage database file at a time. The host tool starts a
// collect after every command, and commands that end together start several
// at once: each would send the same rows. A drain therefore holds a lock on
// the database file itself, taken without waiting; whoever finds it held
// leaves the rows to the drain that holds it. Every name of the file (a
// symbolic link, a hard link, a bind mount) meets at the one lock, and no
// file is made beside the database.
//
//   auto lock = internal::TakeDrainLock("/home/u/.dral/usage.db");
//   if (!lock && lock.error().kind() == dral::errors::Kind::kBusy) return {};  // another drain runs
//   if (!lock) ...   // no regular file there, or one the user may not write
//   ...              // released when *lock goes, after every connection of the drain
//
// The lock is an open-file-description lock (base/lock.h) on one byte that
// SQLite never locks, through a descriptor opened for reading and writing:
// only users who may write the database, and so could empty it, can take
// it. Closing a descriptor of a file drops every POSIX record lock that the
// process holds on it, SQLite's own included; so the lock's descriptor must
// be closed only after the drain's connections (declare it before them).
// Locks of this kind are not dropped that way.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "plugin-runtime/base/fd.h"
#include "plugin-runtime/errors/errors.h"

namespace database::internal {

class DrainLock {
 public:
  // Whether the lock is on the file with this device and inode.
  bool Locks(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }

 private:
  friend dral::errors::Result<DrainLock> TakeDrainLock(const std::string& dbPath);
  DrainLock(dral::base::Fd file, dev_t device, ino_t inode) : file_(std::move(file)), device_(device), inode_(inode) {}

  dral::base::Fd file_;
  dev_t device_;
  ino_t inode_;
};

// The held lock. Fails of the kind errors::Kind::kBusy when another drain
// holds it; otherwise when the path does not lead to a regular file, or to
// one the user may not open for writing.
dral::errors::Result<DrainLock> TakeDrainLock(const std::string& dbPath);

}  // namespace database::internal
