// Arbitrary configuration texts through the configuration reader: parse,
// prepare, decode into the record and ask it for the two options the
// commands read. Never a crash; and where an update of cli.ceipOptIn is
// possible, the written text must read back with exactly the new value, so
// that an update never reports a success that `status` would contradict.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin-runtime/config/internal/store.h"
#include "plugin-runtime/yaml/emit.h"

namespace {

using dral::config::internal::ConfigText;

// The prepared configuration document of a text, if it parses.
std::optional<dral::yaml::Node> Prepared(const std::string& text) {
  auto documents = dral::config::internal::ParseConfigText(ConfigText(text));
  if (!documents || documents->empty()) return std::nullopt;
  auto prepared = dral::config::internal::prepareClientConfigNode(documents->front());
  if (!prepared) return std::nullopt;
  return std::move(*prepared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto document = Prepared(text);
  if (!document) return 0;
  (void)dral::config::internal::convertNodeToClientConfig(*document);
  (void)dral::config::internal::getCLITelemetryOptions(*document);
  // A file whose record does not decode (a list where a mapping belongs,
  // say) cannot be read before an update either; only a readable one must
  // read back the new value.
  const bool readable = dral::config::internal::getCEIPOptIn(*document).has_value() ||
                        dral::config::internal::convertNodeToClientConfig(*document).has_value();

  for (const char* value : {"true", "false"}) {
    auto changed = dral::config::internal::setCLIOptionsString(*document, "ceipOptIn", value);
    if (!changed) continue;  // refused: nothing would be written
    auto written = dral::yaml::Emit(*document);
    if (!written) continue;  // refused before writing
    auto reread = Prepared(*written);
    if (!reread) std::abort();  // what we write must parse
    if (!readable) continue;
    auto stored = dral::config::internal::getCEIPOptIn(*reread);
    if (!stored || *stored != value) std::abort();
  }
  return 0;
}
