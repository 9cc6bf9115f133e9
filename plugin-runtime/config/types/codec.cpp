#include "plugin-runtime/config/types/codec.h"

namespace config::types {

errors::Result<ClientConfig> DecodeClientConfig(const yaml::Node&) { return ClientConfig{}; }

errors::Result<yaml::Node> EncodeClientConfig(const ClientConfig&) { return yaml::NewDocument(yaml::NewMapping()); }

}  // namespace config::types
