// lumbrook: the uploader that posts one encoded batch to the collection
// service's batch endpoint.
//
//   lumbrook::Writer writer = lumbrook::NewWriter("https://lumbrook.example",
//                                                 "/lb/api/collectors/dral-cli.v0/batch");
//   errors::Status sent = writer.Write(deadline, R"([{"@table":"dral_cli_operations"}])");
//   // fails with the HTTP client's error (Post "URL": cause), or with
//   // "send failed with the following status code: 500"
//
// The drainer only needs `BatchWriter`, so tests can hand it a stand-in.
// `DebugWriter` shows each batch on standard error instead of posting it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/http/client.h"

namespace lumbrook {

// Somewhere an encoded batch can be delivered.
class BatchWriter {
 public:
  virtual ~BatchWriter() = default;
  // Gets ready to deliver; called once there is a first batch. The uploader
  // loads its network library here, so that a missing library is told apart
  // from a failed delivery.
  virtual errors::Status Ready() { return {}; }
  // Succeeds only once the service has accepted the batch.
  virtual errors::Status Write(const deadline::Deadline& deadline, std::string_view body) = 0;
};

class Writer final : public BatchWriter {
 public:
  std::string BaseURL;   // scheme and host, no trailing "/"
  std::string Endpoint;  // path, starting with "/"
  std::unique_ptr<http::Client> Client;

  // POSTs the body as application/json to BaseURL + Endpoint; a 2xx answer
  // is success. A URL that cannot form a request stops the process (the
  // service addresses are constants of the build).
  errors::Status Write(const deadline::Deadline& deadline, std::string_view body) override;
  // Loads the HTTP client's library; fails with the loader's message.
  errors::Status Ready() override;
};

// Shows each batch instead of sending it: the document laid out with two
// spaces of indentation, so that it starts with a line "[" and ends with a
// line "]". Write errors on the stream are ignored, as they are for log
// lines.
class DebugWriter final : public BatchWriter {
 public:
  // `stream` is borrowed.
  explicit DebugWriter(std::FILE* stream = stderr) : stream_(stream) {}
  errors::Status Write(const deadline::Deadline& deadline, std::string_view body) override;

 private:
  std::FILE* stream_;
};

// Whether Write failed because the service refused the body as too large
// (413 Payload Too Large): a smaller body may still be taken.
bool IsPayloadTooLarge(const errors::Error& error);

// A writer for the service; without a client it makes one with the default
// settings.
Writer NewWriter(std::string baseURL, std::string endpoint, std::unique_ptr<http::Client> client = nullptr);

}  // namespace lumbrook
