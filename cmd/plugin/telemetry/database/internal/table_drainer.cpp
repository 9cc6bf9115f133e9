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

}  // namespace

// The loop's three steps; each logs its own lines through the table's logger.

dral::errors::Result<CollectedBatch> tableDrainer::collect(const dral::deadline::Deadline& deadline, BatchLimits limits) {
  log_.Info("collecting data from table");
  return rows_.Read(deadline, limits);
}

SendOutcome tableDrainer::send(const dral::deadline::Deadline& deadline, const CollectedBatch&,
                               std::string_view document, BatchWriter& lbWriter) {
  log_.Info("sending data to Lum Brook");
  if (auto sent = lbWriter.Write(deadline, document); !sent) {
    // The whole batch is copied into the line only when some destination
    // takes it.
    const dral::logging::LoggerImpl log = dral::logging::V(4);
    if (log.Accepted()) {
      log.Error(sent.error(), "failed to send data to Lum Brook", {"table", table_, "data", document});
    }
    return lbWriter.RefusedAsTooLarge(sent.error()) ? SendOutcome::kTooLarge : SendOutcome::kFailed;
  }
  log_.Info("successfully sent telemetry data");
  return SendOutcome::kAccepted;
}

dral::errors::Status tableDrainer::clean(const dral::deadline::Deadline& deadline, Database& db,
                                         const std::function<std::optional<AcceptedRows>()>& next) const {
  // Each range is told of as it is taken, the first before the transaction
  // begins, as when every batch had a transaction of its own.
  std::optional<AcceptedRows> first = next();
  if (!first) return {};
  log_.Info("cleaning data from table");
  size_t ranges = 1;
  const auto logged = [&]() -> std::optional<AcceptedRows> {
    if (first) return std::exchange(first, std::nullopt);
    std::optional<AcceptedRows> more = next();
    if (more) {
      log_.Info("cleaning data from table");
      ++ranges;
    }
    return more;
  };
  if (auto deleted = rows_.Delete(deadline, db, logged); !deleted) {
    return dral::logging::Failed("failed to clean data from the table", deleted.error(), "failed to clean data from table",
                           {"table", table_});
  }
  for (size_t i = 0; i < ranges; ++i) log_.Info("successfully cleaned data from table");
  return {};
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
      outcome_ = table.send(deadline, rows, rows.batch.document(), lbWriter);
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
dral::errors::Status SendInParts(const dral::deadline::Deadline& deadline, tableDrainer& table, const CollectedBatch& rows,
                           BatchWriter& lbWriter, BatchSizer& sizer, RowDeleter& deletes,
                           std::optional<std::string>& refused) {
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
    switch (table.send(deadline, rows, part, lbWriter)) {
      case SendOutcome::kAccepted:
        // Only the names of the rows go to the deletes.
        deletes.Add(CollectedBatch::NamesOf(rows), first, last);
        break;
      case SendOutcome::kTooLarge:
        sizer.Refused(part.size());
        split(first, last);
        break;
      case SendOutcome::kFailed:
        return SendFailed(part, kOperationsTable);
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
  BatchSizer sizer;
  auto next = collect(deadline, Limits(sizer.FirstBytes()));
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
  RowDeleter deletes(*this, std::move(deletes_db), deadline);

  while (next->rows() > 0) {
    CollectedBatch rows = std::move(*next);
    // At most two accepted batches wait for their delete: this upload waits
    // for room (before the time left is judged).
    if (auto room = deletes.WaitForRoom(); !room) return room;
    // What the time left will not carry is read again by the next batch.
    rows_.PutBack(rows, sizer.RowsToSend(rows, deadline));

    std::optional<dral::errors::Result<CollectedBatch>> following;
    SendOutcome outcome;
    {
      BackgroundSend upload(deadline, *this, rows, lbWriter);
      if (!rows_.exhausted()) {
        following = collect(deadline, Limits(sizer.NextBytes()));
      }
      outcome = upload.Wait();
      if (outcome == SendOutcome::kAccepted) sizer.Delivered(rows.batch.document().size(), upload.took());
    }

    switch (outcome) {
      case SendOutcome::kAccepted: {
        const size_t count = rows.rows();
        deletes.Add(std::move(rows), 0, count);
        break;
      }
      case SendOutcome::kTooLarge:
        sizer.Refused(rows.batch.document().size());
        if (auto sent = SendInParts(deadline, *this, rows, lbWriter, sizer, deletes, refused); !sent) return sent;
        break;
      case SendOutcome::kFailed:
        return SendFailed(rows.batch.document(), kOperationsTable);
    }
    if (!following) break;  // every row of this drain was read
    // The read failed; the accepted rows are deleted all the same (on the
    // way out).
    if (!*following) return CollectFailed(following->error());
    next = std::move(*following);
  }
  if (auto cleaned = deletes.Finish(); !cleaned) return cleaned;
  // Rows that stay behind, refused or unfit to send, fail the run.
  if (refused) return SendFailed(*refused, kOperationsTable);
  if (rows_.skipped()) return SendFailed(*rows_.skipped(), kOperationsTable);
  return {};
}

// The batches a drain would send on a fast link, each handed to the writer
// as it is read; no row is deleted.
dral::errors::Status tableDrainer::Preview(const dral::deadline::Deadline& deadline, BatchWriter& shown) {
  BatchSizer sizer;
  for (size_t limit = sizer.FirstBytes();; limit = sizer.NextBytes()) {
    auto rows = collect(deadline, Limits(limit));
    if (!rows) return CollectFailed(rows.error());
    if (rows_.refused()) return Refused(*rows_.refused(), table_);
    if (rows->rows() == 0) {
      // A row that cannot be sent fails a drain; so it fails the preview.
      if (rows_.skipped()) return SendFailed(*rows_.skipped(), kOperationsTable);
      return {};
    }
    if (auto written = shown.Write(deadline, rows->batch.document()); !written) {
      return SendFailed(rows->batch.document(), kOperationsTable);
    }
  }
}

}  // namespace database::internal
