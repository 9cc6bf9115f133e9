// lumbrook: the uploader that posts one encoded batch to the collection
// service's batch endpoint.
//
//   lumbrook::Writer writer = lumbrook::NewWriter("https://lumbrook.example",
//                                                 "/lb/api/collectors/dral-cli.v0/batch");
//   dral::errors::Status sent = writer.Write(deadline, R"([{"@table":"dral_cli_operations"}])");
//   // fails with the HTTP client's error (Post "URL": cause), or with
//   // "send failed with the following status code: 500"
//
// `Writer` and `DebugWriter` implement the drainer's `database::BatchWriter`;
// `DebugWriter` shows each batch on standard error instead of posting it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cmd/plugin/telemetry/database/batch_writer.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/http/client.h"

namespace lumbrook {

class Writer final : public database::BatchWriter {
 public:
  std::string BaseURL;   // scheme and host, no trailing "/"
  std::string Endpoint;  // path, starting with "/"
  std::unique_ptr<dral::http::Client> Client;

  // POSTs the body as application/json to BaseURL + Endpoint; a 2xx answer
  // is success. A URL that cannot form a request stops the process (the
  // service addresses are constants of the build).
  dral::errors::Status Write(const dral::deadline::Deadline& deadline, std::string_view body) override;
  // Loads the HTTP client's library; fails with the loader's message.
  dral::errors::Status Ready() override;
  // True for Write's error on a 413 Payload Too Large answer.
  bool RefusedAsTooLarge(const dral::errors::Error& error) const override;
  // Whether a 2xx came, and the pause that the latest answer asked for: a
  // 429 or 503 with a valid Retry-After (dral::http::ParseRetryAfter); any other
  // answer asks for none.
  database::ServiceAdvice Advice() const override { return advice_; }

 private:
  database::ServiceAdvice advice_;
};

// Shows each batch instead of sending it: the document laid out with two
// spaces of indentation, so that it starts with a line "[" and ends with a
// line "]", and with DEL and the C1 controls written as \u escapes. Write
// errors on the stream are ignored, as they are for log lines.
class DebugWriter final : public database::BatchWriter {
 public:
  // `stream` is borrowed.
  explicit DebugWriter(std::FILE* stream = stderr) : stream_(stream) {}
  dral::errors::Status Write(const dral::deadline::Deadline& deadline, std::string_view body) override;

 private:
  std::FILE* stream_;
};

// A writer for the service; without a client it makes one with the default
// settings.
Writer NewWriter(std::string base_url, std::string endpoint, std::unique_ptr<dral::http::Client> client = nullptr);

}  // namespace lumbrook
