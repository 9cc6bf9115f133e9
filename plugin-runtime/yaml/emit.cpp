#include "plugin-runtime/yaml/emit.h"

namespace yaml {

errors::Result<std::string> Emit(const Node&) { return errors::New("yaml: emitter not built yet"); }
errors::Result<std::string> EmitAll(const std::vector<Node>&) { return errors::New("yaml: emitter not built yet"); }

}  // namespace yaml
