#include "cmd/plugin/telemetry/database/internal/table_drainer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/internal/row_deleter.h"
#include "plugin-runtime/base/thread.h"
#include "plugin-runtime/errors/controls.h"

namespace database::internal {

namespace {

// Collection services refuse bodies of more than a few MiB; 10,000 rows of
// the host tool's make about 3.4 MiB. A row that alone makes a larger body
// is not sent at all.
constexpr size_t kMaxBatchRows = 10'000;
constexpr size_t kMaxBatchBytes = 4 << 20;
// Small enough to reach the service within the default two seconds over a
// slow uplink (about 0.9 s at 300 kB/s).
constexpr size_t kFirstBatchBytes = 256 << 10;
// The byte bound of each batch of one run: the first is small, later ones
// double up to the largest, and none is larger than what the time left
// carries at the throughput measured so far, nor than a body the service
// refused as too large.
class BatchSizer {
 public:
  size_t FirstBytes() const { return next_; }

  // The bound of the batch after the one just read.
  size_t NextBytes() {
    next_ = std::min(next_ * 2, cap_);
    return next_;
  }

  // How many leading rows of the batch to send now (at least one): those
  // that half the time left carries at the throughput measured so far.
  size_t RowsToSend(const CollectedBatch& rows, const dral::deadline::Deadline& deadline) const {
    if (bytes_per_second_ <= 0) return rows.rows();
    const double seconds = std::chrono::duration<double>(deadline.Remaining()).count();
    const double budget = std::min(bytes_per_second_ * seconds / 2, static_cast<double>(kMaxBatchBytes));
    return std::max<size_t>(1, rows.batch.RowsWithin(static_cast<size_t>(budget)));
  }

  void Delivered(size_t bytes, std::chrono::nanoseconds took) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (seconds > 0) bytes_per_second_ = static_cast<double>(bytes) / seconds;
  }

  // Later batches stay below a body size the service refused.
  void Refused(size_t bytes) {
    cap_ = std::max<size_t>(1, std::min(cap_, bytes / 2));
    next_ = std::min(next_, cap_);
  }

 private:
  size_t next_ = kFirstBatchBytes;
  size_t cap_ = kMaxBatchBytes;
  double bytes_per_second_ = 0;  // unknown until a batch was delivered
};

// A batch of at most `bytes`, whose rows each fit a body of the largest size.
BatchLimits Limits(size_t bytes) {
  return {.max_rows = kMaxBatchRows, .max_bytes = bytes, .max_row_bytes = kMaxBatchBytes - 2};
}

// How the loop fails: the cause is logged first, at level 4.
dral::errors::Status CollectFailed(const dral::errors::Error& cause) {
  return dral::logging::Failed("failed to collect data from the database", cause, "failure in collecting data");
}

dral::errors::Status SendFailed(std::string_view batch, const std::string& table) {
  const dral::logging::LoggerImpl log = dral::logging::V(4);
  // The batch is copied into the line only when some destination takes it.
  if (log.Accepted()) {
    // The batch holds the database's values: JSON has escaped their C0
    // controls, and the C1 controls are escaped here.
    std::string message = "Failed to send data: ";
    message += dral::errors::EscapeControls(std::string(batch));
    message += ", \ntable: ";
    message += table;
    log.Error(dral::errors::Error("failed to send telemetry data"), message);
  }
  return dral::errors::New("failed to send data");
}

// A table whose rows could not be deleted exactly: nothing of it is sent.
dral::errors::Status Refused(const dral::errors::Error& cause, const std::string& table) {
  return dral::logging::Failed("failed to send data", cause, "table not sent", {"table", table});
}

// The drain's progress lines, through the table's logger: each at most
// once, in the order of the steps of a drain of one batch, whatever the
// number of batches, the threads they are sent on and the deletes
// meanwhile. All are logged on the drain's own thread.
class DrainProgress {
 public:
  explicit DrainProgress(const dral::logging::LoggerImpl& log) : log_(log) {}

  // Before the first batch is read.
  void Collecting() { Reach(Step::kCollecting, "collecting data from table"); }
  // Before the first batch goes to the service.
  void Sending() { Reach(Step::kSending, "sending data to Lum Brook"); }
  // The service accepted a batch, or part of one; its rows go to the deletes.
  void Accepted() { accepted_ = true; }
  // Nothing more is sent: if the service accepted anything, it was sent,
  // and its rows are being deleted.
  void SendingOver() {
    if (!accepted_) return;
    Reach(Step::kSent, "successfully sent telemetry data");
    Reach(Step::kCleaning, "cleaning data from table");
  }
  // Every delete of the rows accepted is done.
  void Cleaned() {
    if (accepted_) Reach(Step::kCleaned, "successfully cleaned data from table");
  }

 private:
  enum class Step { kNone, kCollecting, kSending, kSent, kCleaning, kCleaned };
  void Reach(Step step, std::string_view line) {
    if (step <= reached_) return;
    reached_ = step;
    log_.Info(line);
  }

  const dral::logging::LoggerImpl& log_;
  Step reached_ = Step::kNone;
  bool accepted_ = false;
};

}  // namespace

dral::errors::Result<CollectedBatch> tableDrainer::collect(BatchLimits limits) { return rows_.Read(limits); }

SendOutcome tableDrainer::send(const dral::deadline::Deadline& deadline, std::string_view document,
                               BatchWriter& lbWriter) {
  if (auto sent = lbWriter.Write(deadline, document); !sent) {
    // The whole batch is copied into the line only when some destination
    // takes it.
    const dral::logging::LoggerImpl log = dral::logging::V(4);
    if (log.Accepted()) {
      log.Error(sent.error(), "failed to send data to Lum Brook", {"table", table_, "data", document});
    }
    return lbWriter.RefusedAsTooLarge(sent.error()) ? SendOutcome::kTooLarge : SendOutcome::kFailed;
  }
  return SendOutcome::kAccepted;
}

namespace {

// Sending a batch: in the background, and in parts once refused as too large.

// One send on a thread of its own, so that the next batch is read and
// encoded meanwhile; SQLite is never used on that thread.
class BackgroundSend {
 public:
  BackgroundSend(const dral::deadline::Deadline& deadline, tableDrainer& table, const CollectedBatch& rows,
                 BatchWriter& lbWriter) {
    auto work = [this, &deadline, &table, &rows, &lbWriter] {
      const auto start = std::chrono::steady_clock::now();
      outcome_ = table.send(deadline, rows.batch.document(), lbWriter);
      took_ = std::chrono::steady_clock::now() - start;
    };
    // Without a thread to be had, the send simply runs here and now.
    if (auto started = dral::base::Thread::Start(work)) {
      thread_ = std::move(*started);
    } else {
      work();
    }
  }
  ~BackgroundSend() { Wait(); }
  BackgroundSend(const BackgroundSend&) = delete;
  BackgroundSend& operator=(const BackgroundSend&) = delete;

  SendOutcome Wait() {
    thread_.Join();
    return outcome_;
  }
  std::chrono::nanoseconds took() const { return took_; }

 private:
  SendOutcome outcome_ = SendOutcome::kFailed;
  std::chrono::nanoseconds took_{0};
  dral::base::Thread thread_;
};

// A batch the service refused as too large: its halves are sent, and their
// halves when refused again, down to single rows. A single row that is still
// refused stays in the table; the rows after it go on. Returns the first row
// refused that way (as a one-row array) in `refused`.
dral::errors::Status SendInParts(const dral::deadline::Deadline& deadline, tableDrainer& table, const std::string& name,
                                 const CollectedBatch& rows, BatchWriter& lbWriter, BatchSizer& sizer,
                                 RowDeleter& deletes, DrainProgress& progress, std::optional<std::string>& refused) {
  // Ranges of rows still to send; the last one is next, so the rows go in
  // their order.
  std::vector<std::pair<size_t, size_t>> pending;
  auto split = [&](size_t first, size_t last) {
    if (last - first == 1) {
      if (!refused) refused = rows.batch.Slice(first, last);
      return;
    }
    const size_t middle = first + (last - first) / 2;
    pending.emplace_back(middle, last);
    pending.emplace_back(first, middle);
  };
  split(0, rows.rows());
  while (!pending.empty()) {
    const auto [first, last] = pending.back();
    pending.pop_back();
    const std::string part = rows.batch.Slice(first, last);
    if (auto room = deletes.WaitForRoom(); !room) return room;
    switch (table.send(deadline, part, lbWriter)) {
      case SendOutcome::kAccepted:
        progress.Accepted();
        // Only the names of the rows go to the deletes.
        deletes.Add(CollectedBatch::NamesOf(rows), first, last);
        break;
      case SendOutcome::kTooLarge:
        sizer.Refused(part.size());
        split(first, last);
        break;
      case SendOutcome::kFailed:
        return SendFailed(part, name);
    }
  }
  return {};
}

}  // namespace

// Sends the table's rows batch by batch. While one batch is at the service
// the next one is read; the rows of the batches the service accepted are
// deleted meanwhile by `deletes`, on a thread and a connection of their own.
dral::errors::Status tableDrainer::Drain(const dral::deadline::Deadline& deadline, BatchWriter& lbWriter,
                                         Database deletes_db) {
  DrainProgress progress(log_);
  BatchSizer sizer;
  progress.Collecting();
  auto next = collect(Limits(sizer.FirstBytes()));
  if (!next) return CollectFailed(next.error());
  if (rows_.refused()) return Refused(*rows_.refused(), table_);
  if (next->rows() > 0) {
    // Rows that cannot be deleted would be sent again by every run: before
    // anything is sent, the delete of the first batch is done once and
    // rolled back.
    if (auto deletable = rows_.ProveDelete(deletes_db, *next); !deletable) {
      return dral::logging::Failed("failed to connect to database", deletable.error(), "failed to open database");
    }
    // Only now that there is something to send does the uploader load its
    // network library.
    if (auto ready = lbWriter.Ready(); !ready) {
      return dral::logging::Failed("failed to send telemetry data", ready.error(), "failed to load the HTTP client");
    }
  }
  std::optional<std::string> refused;  // a row the service took for too large
  // Declared after everything its thread uses, so that on every way out it
  // finishes the deletes queued so far first.
  RowDeleter deletes(rows_, std::move(deletes_db), deadline, /*many_batches=*/!rows_.exhausted());

  // The batches, each sent while the next is read, until the table holds
  // nothing more for this drain or a step fails.
  const auto send_all = [&]() -> dral::errors::Status {
    while (next->rows() > 0) {
      CollectedBatch rows = std::move(*next);
      // At most two accepted batches wait for their delete: this upload waits
      // for room (before the time left is judged).
      if (auto room = deletes.WaitForRoom(); !room) return room;
      // What the time left will not carry is read again by the next batch.
      rows_.PutBack(rows, sizer.RowsToSend(rows, deadline));

      std::optional<dral::errors::Result<CollectedBatch>> following;
      SendOutcome outcome;
      progress.Sending();
      {
        BackgroundSend upload(deadline, *this, rows, lbWriter);
        if (!rows_.exhausted()) following = collect(Limits(sizer.NextBytes()));
        outcome = upload.Wait();
        if (outcome == SendOutcome::kAccepted) sizer.Delivered(rows.batch.document().size(), upload.took());
      }

      switch (outcome) {
        case SendOutcome::kAccepted: {
          progress.Accepted();
          const size_t count = rows.rows();
          deletes.Add(std::move(rows), 0, count);
          break;
        }
        case SendOutcome::kTooLarge:
          sizer.Refused(rows.batch.document().size());
          if (auto sent = SendInParts(deadline, *this, table_, rows, lbWriter, sizer, deletes, progress, refused);
              !sent) {
            return sent;
          }
          break;
        case SendOutcome::kFailed:
          return SendFailed(rows.batch.document(), table_);
      }
      if (!following) return {};  // every row of this drain was read
      // The read failed; the accepted rows are deleted all the same (on the
      // way out).
      if (!*following) return CollectFailed(following->error());
      next = std::move(*following);
    }
    return {};
  };
  const dral::errors::Status sent = send_all();
  // Whatever ended the sending, the rows accepted are deleted, and the
  // lines tell of it in their one order.
  progress.SendingOver();
  const dral::errors::Status cleaned = deletes.Finish();
  if (cleaned) progress.Cleaned();
  if (!sent) return sent;
  if (!cleaned) return cleaned;
  // Rows that stay behind, refused or unfit to send, fail the run.
  if (refused) return SendFailed(*refused, table_);
  if (rows_.skipped()) return SendFailed(*rows_.skipped(), table_);
  return {};
}

// The batches a drain would send on a fast link, each handed to the writer
// as it is read; no row is deleted.
dral::errors::Status tableDrainer::Preview(const dral::deadline::Deadline& deadline, BatchWriter& shown) {
  DrainProgress progress(log_);
  BatchSizer sizer;
  progress.Collecting();
  for (size_t limit = sizer.FirstBytes();; limit = sizer.NextBytes()) {
    auto rows = collect(Limits(limit));
    if (!rows) return CollectFailed(rows.error());
    if (rows_.refused()) return Refused(*rows_.refused(), table_);
    if (rows->rows() == 0) {
      // A row that cannot be sent fails a drain; so it fails the preview.
      if (rows_.skipped()) return SendFailed(*rows_.skipped(), table_);
      return {};
    }
    if (auto written = shown.Write(deadline, rows->batch.document()); !written) {
      return SendFailed(rows->batch.document(), table_);
    }
  }
}

}  // namespace database::internal
