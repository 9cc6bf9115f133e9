// codec: ClientConfig from and to YAML node trees, with the file's keys.
//
//   auto config = config::types::DecodeClientConfig(document);   // Result<ClientConfig>
//   auto node = config::types::EncodeClientConfig(config::types::ClientConfig{});  // a document holding {}
//
// Decoding ignores keys that no field names, takes the text of a scalar of
// any type for a string field, reads null as empty (or an absent optional
// record) and fails when a mapping or sequence stands where a scalar belongs,
// or the reverse. Encoding leaves out empty fields. The credential fields are
// decoded like any other text and never appear in an error message.
#pragma once

#include "plugin-runtime/config/types/client_config.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::config::types {

// `node` is a document or its root. A null or empty document gives an empty
// record.
errors::Result<ClientConfig> DecodeClientConfig(const yaml::Node& node);

// A document whose root mapping holds the non-empty fields.
errors::Result<yaml::Node> EncodeClientConfig(const ClientConfig& config);

}  // namespace dral::config::types
