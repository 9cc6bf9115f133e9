#include "cmd/plugin/telemetry/database/internal/service_wait.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cmd/plugin/telemetry/database/time_text.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/open.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/rfc3339.h"
#include "plugin-runtime/base/time.h"

namespace database::internal {

namespace {

using namespace std::chrono;

// A record is a time and a line break; anything longer is no record.
constexpr size_t kLongestRecord = 64;

// The record's name is the database's and this; its temporary file's is a
// dot, the database's name and kTempSuffix, exactly as long, so that it
// fits wherever the record's name fits.
constexpr std::string_view kRecordSuffix = ".collect.wait";
constexpr std::string_view kTempSuffix = ".collect.tmp";
static_assert(kTempSuffix.size() + 1 == kRecordSuffix.size());

// The path of the regular file at `dbPath`, its chain of symbolic links
// followed (base::FinalTarget), which names the record beside the database
// that belongs to it.
dral::errors::Result<std::string> ResolvedDatabase(const std::string& dbPath) {
  if (dral::base::HoldsNul(dbPath)) return dral::errors::New("database path holds a NUL byte");
  auto database = dral::base::FinalTarget(dbPath);
  if (!database) return dral::errors::SystemError(database.error());
  // A device or a pipe named as the database gets no file beside it (as
  // root, "/dev/null" would otherwise leave "/dev/null.collect.wait").
  struct stat status;
  if (::stat(database->c_str(), &status) != 0) return dral::errors::SystemError("stat", *database, errno);
  if (!S_ISREG(status.st_mode)) return dral::errors::New(*database + ": not a regular file");
  return std::move(*database);
}

// A file that this user may trust: their own, and nobody else may write it.
// Beside a database in a directory that others may write (mode 1777, like
// /tmp), anyone can put a file at the record's name; such a file tells
// nothing about what a service asked of this user.
bool OwnedAlone(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Records count in milliseconds: the clock's own nanoseconds reach only to
// the year 2262, and a record may name any year up to 9999.
using Millis = sys_time<milliseconds>;

std::optional<Millis> PointOf(const dral::base::CivilTime& t) {
  const auto second = dral::base::SecondsOf(t);
  if (!second) return std::nullopt;
  return *second + floor<milliseconds>(nanoseconds(t.nanosecond));
}

// The record's time; nullopt when the file is missing, cannot be read, or
// holds anything else.
std::optional<Millis> ReadRecord(const std::string& path) {
  // Not through a link, not waiting on a pipe planted at the name.
  auto file = dral::base::OpenRegularFile(path, O_RDONLY | O_NOCTTY);
  if (!file) return std::nullopt;
  struct stat status;
  if (::fstat(file->get(), &status) != 0 || !OwnedAlone(status)) return std::nullopt;
  const auto read = dral::base::ReadAll(file->get(), kLongestRecord);
  if (!read) return std::nullopt;
  std::string_view text = *read;
  if (text.size() > kLongestRecord || !text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto when = ParseTimeText(text);
  if (!when) return std::nullopt;
  return PointOf(*when);
}

}  // namespace

WallClock::time_point NotBefore(WallClock::time_point now, WallClock::duration delay, double spread) {
  const WallClock::duration longest = kLongestWait;
  delay = std::clamp(delay, WallClock::duration::zero(), longest);
  spread = std::clamp(spread, 0.0, 1.0);
  const auto jitter = round<WallClock::duration>(duration<double>(delay) * spread / 10);
  // At the cap, clients told the same still spread out, below it.
  const WallClock::duration wait = delay + jitter <= longest ? delay + jitter : delay - jitter;
  return now + wait;
}

double RandomSpread() {
  uint32_t bits = 0;
  // The kernel's generator, without waiting for it to be seeded at boot:
  // the jitter only needs to differ between machines. Should even that
  // fail, the clock's nanoseconds differ between them too.
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = static_cast<uint32_t>(steady_clock::now().time_since_epoch().count() ^ ::getpid());
  }
  return bits / 4294967296.0;
}

std::string Rfc3339(WallClock::time_point when) {
  std::string text;
  dral::base::AppendRfc3339(text, dral::base::CivilTimeAt(floor<milliseconds>(when)));
  return text;
}

dral::errors::Result<ServiceWait> ServiceWait::For(const std::string& dbPath) {
  auto database = ResolvedDatabase(dbPath);
  if (!database) return database.error();
  return ServiceWait(*database + std::string(kRecordSuffix));
}

std::optional<WallClock::time_point> ServiceWait::Until(WallClock::time_point now) const {
  const auto recorded = ReadRecord(path_);
  // Compared in milliseconds until it is known to lie within a day ahead.
  if (!recorded || *recorded <= floor<milliseconds>(now)) return std::nullopt;
  // No service asked for that: the clock was set back since it was written.
  if (*recorded - ceil<milliseconds>(now) > kLongestWait) {
    (void)Clear();
    return std::nullopt;
  }
  return WallClock::time_point(*recorded);
}

dral::errors::Status ServiceWait::Record(WallClock::time_point until) const {
  // Rounded up, so that the record never ends the wait early.
  const std::string text = Rfc3339(ceil<milliseconds>(until)) + "\n";
  // Only the holder of the drain lock writes the record, so one temporary
  // name serves, and a leftover of a killed run is ours to remove. Made by
  // root beside a database of another user's: theirs, as their own run
  // would have made it. Over whatever stands at the name, a corrupt record
  // or a link: the rename replaces the name itself. A hint for later runs,
  // not worth a flush to disk: a record lost in a crash only lets the next
  // run try.
  const std::string database = dral::base::BaseName(path_.substr(0, path_.size() - kRecordSuffix.size()));
  auto replaced = dral::base::ReplaceFile(path_, text,
                                          {.durability = dral::base::Durability::kNone,
                                           .mode = 0600,
                                           .keep = std::nullopt,
                                           .new_owner = dral::base::NewOwner::kDirectoryOwner,
                                           .temp_name = "." + database + std::string(kTempSuffix),
                                           .remove_leftover = true});
  if (!replaced) {
    const dral::base::ReplaceFailure& failure = replaced.error();
    const bool renaming = failure.step == dral::base::ReplaceFailure::Step::kRename;
    return dral::errors::SystemError(failure.Operation(), renaming ? path_ : failure.path, failure.error);
  }
  return {};
}

dral::errors::Status ServiceWait::Follow(const ServiceAdvice& advice, WallClock::time_point now) const {
  if (advice.retry_after) return Record(NotBefore(now, *advice.retry_after, RandomSpread()));
  if (advice.accepted) return Clear();
  return {};
}

dral::errors::Status ServiceWait::Clear() const {
  // Another user's file at the name is none of this user's business (and
  // where the directory is sticky, it could not be removed anyway).
  struct stat status;
  if (::lstat(path_.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    return dral::errors::SystemError("lstat", path_, errno);
  }
  if (status.st_uid != ::geteuid()) return {};
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return dral::errors::SystemError("unlink", path_, errno);
  }
  return {};
}

}  // namespace database::internal
