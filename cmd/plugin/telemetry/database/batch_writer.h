// batch_writer: what the drainer asks of whoever delivers its batches. The
// drainer owns this interface; the uploader (lumbrook::Writer) and the debug
// view (lumbrook::DebugWriter) implement it, and tests hand in stand-ins.
//
//   struct Recorder : database::BatchWriter {
//     dral::errors::Status Write(const dral::deadline::Deadline&, std::string_view body) override {
//       bodies.emplace_back(body);
//       return {};
//     }
//     std::vector<std::string> bodies;
//   } recorder;
//   database::NewDrainer(recorder, log, config).Drain(deadline);
//
// Only the errors and deadline modules are used here, so the drainer builds
// and links without the HTTP client.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"

namespace database {

// What the service's answers to Write asked of the runs after this one.
struct ServiceAdvice {
  // Some answer accepted a batch: the service takes batches again.
  bool accepted = false;
  // The latest answer turned a batch away for now (429, 503) and asked for a
  // pause this long before the next try (always positive).
  std::optional<std::chrono::system_clock::duration> retry_after{};
};

// Somewhere an encoded batch can be delivered.
class BatchWriter {
 public:
  virtual ~BatchWriter() = default;
  // Gets ready to deliver; called once there is a first batch. The uploader
  // loads its network library here, so that a missing library is told apart
  // from a failed delivery.
  virtual dral::errors::Status Ready() { return {}; }
  // Succeeds only once the service has accepted the batch.
  virtual dral::errors::Status Write(const dral::deadline::Deadline& deadline, std::string_view body) = 0;
  // Whether `error`, returned by Write, says the service refused the body as
  // too large: a smaller body may still be taken.
  virtual bool RefusedAsTooLarge(const dral::errors::Error&) const { return false; }
  // What the answers so far asked of later runs; read once no Write runs.
  virtual ServiceAdvice Advice() const { return {}; }
};

}  // namespace database
