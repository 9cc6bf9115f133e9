#include "cmd/plugin/telemetry/database/internal/row_deleter.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

#include "plugin-runtime/log/log.h"

namespace database::internal {

namespace {

// The rows of an accepted batch are deleted even when the deadline passed
// meanwhile: left in the table they would be sent again by the next run.
constexpr std::chrono::milliseconds kDeleteGrace(500);

}  // namespace

RowDeleter::RowDeleter(const TableRows& rows, Database connection, const dral::deadline::Deadline& deadline,
                       bool many_batches)
    : rows_(rows),
      deadline_(deadline),
      db_(std::move(connection)),
      many_batches_(many_batches),
      keep_journal_(many_batches) {
  // Without a thread to be had, the deletes run in Add, on the caller's thread.
  if (auto started = dral::base::Thread::Start([this] { Run(); })) thread_ = std::move(*started);
}

RowDeleter::~RowDeleter() { (void)Finish(); }

dral::errors::Status RowDeleter::DeleteQueued(size_t& taken) {
  // Hands out the queued jobs one by one, under the lock. Add only appends,
  // and a job leaves the queue only once its transaction is over, so the
  // references handed out hold meanwhile.
  const auto next = [this, &taken]() -> std::optional<AcceptedRows> {
    const std::lock_guard lock(mutex_);
    if (taken == jobs_.size()) return std::nullopt;
    const Job& job = jobs_[taken++];
    return AcceptedRows{&job.rows, job.first, job.last};
  };
  StartGrace();
  if (keep_journal_) KeepJournal();
  if (auto deleted = rows_.Delete(db_, next, many_batches_); !deleted) {
    const dral::errors::Error cleaned =
        dral::logging::Failed("failed to clean data from the table", deleted.error(), "failed to clean data from table",
                              {"table", rows_.table()});
    return dral::logging::Failed("failed to drain database", cleaned, "failure in cleaning data",
                                 {"table", rows_.table()});
  }
  return {};
}

void RowDeleter::StartGrace() {
  // The connection is the deleter's alone, and no statement of it outlives
  // a transaction: its deadline is set here, between two of them.
  grace_.emplace(
      dral::deadline::Deadline::After(std::max<std::chrono::nanoseconds>(deadline_.Remaining(), kDeleteGrace)));
  db_.SetDeadline(*grace_);
}

void RowDeleter::KeepJournal() {
  keep_journal_ = false;
  // Only SQLite's default is changed: WAL is the file's own mode, and any
  // other was chosen by someone on purpose.
  auto mode = db_.Text("PRAGMA journal_mode");
  if (!mode || *mode != "delete") return;
  journal_kept_ = true;  // whatever the answer: DropJournal sets DELETE all the same
  (void)db_.Text("PRAGMA journal_mode=PERSIST");
}

void RowDeleter::DropJournal() {
  if (!journal_kept_) return;
  journal_kept_ = false;
  StartGrace();
  // The write lock waits (within the grace) for a write of the host tool's;
  // without it SQLite would leave the file, and the next write would remove
  // it. The transaction changes nothing.
  const bool locked = db_.Exec("BEGIN IMMEDIATE").has_value();
  (void)db_.Text("PRAGMA journal_mode=DELETE");
  if (locked && !db_.Exec("COMMIT")) (void)db_.Rollback();
}

void RowDeleter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
    if (jobs_.empty()) return;  // finishing, and nothing left
    // The jobs stay queued, and count towards the bound, until their rows
    // are gone.
    size_t taken = 0;
    lock.unlock();
    dral::errors::Status deleted = DeleteQueued(taken);
    lock.lock();
    jobs_.erase(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!deleted) {
      failed_ = deleted.error();
      jobs_.clear();
    }
    changed_.notify_all();
  }
}

dral::errors::Status RowDeleter::WaitForRoom() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.size() < kMaxWaiting || failed_; });
  if (failed_) return *failed_;
  return {};
}

void RowDeleter::Add(CollectedBatch rows, size_t first, size_t last) {
  // The text went to the service; only the names of the rows are needed.
  rows.batch = BatchBuilder(std::vector<std::string>{});
  std::unique_lock lock(mutex_);
  if (failed_ || finishing_) return;
  jobs_.push_back(Job{std::move(rows), first, last});
  if (thread_.joinable()) {
    changed_.notify_all();
    return;
  }
  lock.unlock();
  size_t taken = 0;
  dral::errors::Status deleted = DeleteQueued(taken);
  lock.lock();
  jobs_.clear();
  if (!deleted) failed_ = deleted.error();
}

dral::errors::Status RowDeleter::Finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.Join();
  // The thread is gone: the connection is this thread's now.
  DropJournal();
  const std::lock_guard lock(mutex_);
  if (failed_) return *failed_;
  return {};
}

}  // namespace database::internal
