#include "cmd/plugin/telemetry/database/internal/row_deleter.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace database::internal {

namespace {

// The rows of an accepted batch are deleted even when the deadline passed
// meanwhile: left in the table they would be sent again by the next run.
constexpr std::chrono::milliseconds kDeleteGrace(500);

}  // namespace

RowDeleter::RowDeleter(const tableDrainer& table, Database connection, const dral::deadline::Deadline& deadline)
    : table_(table), db_(std::move(connection)), deadline_(deadline) {
  // Without a thread to be had, the deletes run in Add, on the caller's thread.
  if (auto started = dral::base::Thread::Start([this] { Run(); })) thread_ = std::move(*started);
}

RowDeleter::~RowDeleter() { (void)Finish(); }

dral::errors::Status RowDeleter::Delete(const Job& job) {
  const auto grace = dral::deadline::Deadline::After(std::max<std::chrono::nanoseconds>(deadline_.Remaining(), kDeleteGrace));
  if (auto cleaned = table_.clean(grace, db_, job.rows, job.first, job.last); !cleaned) {
    return dral::logging::Failed("failed to drain database", cleaned.error(), "failure in cleaning data",
                           {"table", kOperationsTable});
  }
  return {};
}

void RowDeleter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
    if (jobs_.empty()) return;  // finishing, and nothing left
    // The job stays queued, and counts towards the bound, until its rows
    // are gone; Add only appends, so the reference holds meanwhile.
    const Job& job = jobs_.front();
    lock.unlock();
    dral::errors::Status deleted = Delete(job);
    lock.lock();
    jobs_.pop_front();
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
  if (failed_) return std::unexpected(*failed_);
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
  dral::errors::Status deleted = Delete(jobs_.front());
  lock.lock();
  jobs_.pop_front();
  if (!deleted) failed_ = deleted.error();
}

dral::errors::Status RowDeleter::Finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.Join();
  const std::lock_guard lock(mutex_);
  if (failed_) return std::unexpected(*failed_);
  return {};
}

}  // namespace database::internal
