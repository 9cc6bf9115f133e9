// lock: the cross-process lock that guards the client configuration file.
//
// The host tool and every plugin take an exclusive flock on ".dral.lock" beside
// the configuration file around every read and every read-modify-write of it.
// Acquisition waits at most 600 seconds. Failing to take or drop the lock
// stops the process at once: the reason on standard error, exit status 2.
//
//   {
//     config::ConfigLock lock;        // AcquireDralConfigLock
//     ... read, change, write ...
//   }                                 // ReleaseDralConfigLock, on every path
//
// The lock is not re-entrant: code that runs while it is held must not take
// it again (a second acquisition waits for the first release, as another
// process would).
#pragma once

#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::config {

// Takes the lock, waiting up to 600 seconds. The lock file's path comes from
// HOME and DRAL_CONFIG as they are at this call. Fatal stops:
//   "cannot get config path while acquiring lock on dral config file, reason: %v"
//   "cannot acquire lock for dral config file, reason: %v"
void AcquireDralConfigLock();
// The same for a caller that worked out the configuration's path (or the
// failure to) once for all of its steps; the lock sits beside that path.
void AcquireDralConfigLock(const errors::Result<std::string>& config_path);

// Takes the lock for a caller bound by a deadline: a free lock is taken at
// once, a held one is waited for only until the deadline has passed. That
// wait running out is an error, not a stop:
//   "cannot acquire lock for dral config file: timeout waiting for lock"
// Every other failure stops the process at once, as AcquireDralConfigLock
// does (no configuration path, a lock file that cannot be opened or is no
// regular file).
errors::Status AcquireDralConfigLockUntil(const deadline::Deadline& deadline);
errors::Status AcquireDralConfigLockUntil(const deadline::Deadline& deadline,
                                          const errors::Result<std::string>& config_path);

// Drops the lock; does nothing when it is not held. Fatal stop:
//   "cannot release lock for dral config file, reason: %v"
void ReleaseDralConfigLock();

// Holds the lock for the life of the object. With a deadline, it may not get
// the lock: `status()` tells.
class ConfigLock {
 public:
  ConfigLock() { AcquireDralConfigLock(); }
  explicit ConfigLock(const deadline::Deadline* deadline) {
    if (deadline) {
      status_ = AcquireDralConfigLockUntil(*deadline);
    } else {
      AcquireDralConfigLock();
    }
  }
  // Beside the configuration path the caller worked out.
  ConfigLock(const deadline::Deadline* deadline, const errors::Result<std::string>& config_path) {
    if (deadline) {
      status_ = AcquireDralConfigLockUntil(*deadline, config_path);
    } else {
      AcquireDralConfigLock(config_path);
    }
  }
  ~ConfigLock() {
    if (status_) ReleaseDralConfigLock();
  }
  const errors::Status& status() const { return status_; }
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;

 private:
  errors::Status status_;
};

}  // namespace dral::config
