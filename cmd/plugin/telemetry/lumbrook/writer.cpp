#include "cmd/plugin/telemetry/lumbrook/writer.h"

#include <chrono>
#include <cstdio>

#include "plugin-runtime/base/fatal.h"
#include "plugin-runtime/http/retry_after.h"
#include "plugin-runtime/json/json.h"
#include "plugin-runtime/log/log.h"

namespace lumbrook {

namespace {

// A 413 is of the kind kTooLarge: the drainer then sends smaller batches.
dral::errors::Error StatusCodeError(int status) {
  return dral::errors::Error("send failed with the following status code: " + std::to_string(status),
                             status == 413 ? dral::errors::Kind::kTooLarge : dral::errors::Kind::kOther);
}

}  // namespace

bool Writer::RefusedAsTooLarge(const dral::errors::Error& error) const {
  return error.kind() == dral::errors::Kind::kTooLarge;
}

dral::errors::Status Writer::Write(const dral::deadline::Deadline& deadline, std::string_view body) {
  const std::string url = BaseURL + Endpoint;
  auto request = dral::http::NewRequest("POST", url, body);
  if (!request) {
    // The body can be the whole table; it is copied into a log line only
    // when some destination takes that line.
    const dral::logging::LoggerImpl log = dral::logging::V(4);
    if (log.Accepted()) log.Error(request.error(), "error creating http request", {"url", url, "body", body});
    // An address of the build that is not a URL: nothing sensible is left to
    // do, and no run of this build can ever upload. The fatal stop, not exit:
    // no static destructor may run under the configuration lock's waiter.
    dral::base::FatalStop(request.error().message(), 2);
  }
  request->SetHeader("Content-Type", "application/json");

  if (!Client) Client = std::make_unique<dral::http::Client>();
  auto answer = Client->Do(deadline, *request);
  if (!answer) {
    const dral::logging::LoggerImpl log = dral::logging::V(4);
    if (log.Accepted()) log.Error(answer.error(), "error posting http request", {"url", url, "body", body});
    return answer.error();
  }
  advice_.retry_after.reset();
  if (answer->status >= 200 && answer->status <= 299) {
    advice_.accepted = true;
    dral::logging::V(4).Infof("Status Code: %d", answer->status);
    return {};
  }
  if (answer->status == 429 || answer->status == 503) {
    advice_.retry_after = dral::http::ParseRetryAfter(answer->retry_after, std::chrono::system_clock::now());
  }
  dral::logging::V(4).Errorf("Error Status Code: %d", answer->status);
  return StatusCodeError(answer->status);
}

dral::errors::Status Writer::Ready() {
  if (!Client) Client = std::make_unique<dral::http::Client>();
  return Client->Load();
}

dral::errors::Status DebugWriter::Write(const dral::deadline::Deadline&, std::string_view body) {
  // The body keeps DEL and the C1 controls as they were stored, as the
  // service receives them; a terminal would act on them, so the view shows
  // their escapes, which decode to the same document.
  std::string shown = dral::json::EscapeTerminalControls(dral::json::Indent(body, "", "  "));
  shown += '\n';
  (void)std::fwrite(shown.data(), 1, shown.size(), stream_);
  (void)std::fflush(stream_);
  return {};
}

Writer NewWriter(std::string base_url, std::string endpoint, std::unique_ptr<dral::http::Client> client) {
  Writer writer;
  writer.BaseURL = std::move(base_url);
  writer.Endpoint = std::move(endpoint);
  writer.Client = client ? std::move(client) : std::make_unique<dral::http::Client>();
  return writer;
}

}  // namespace lumbrook
