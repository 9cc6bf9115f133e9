#include "plugin-runtime/yaml/parse.h"

namespace yaml {

errors::Result<std::vector<Node>> Parse(std::string_view) { return errors::New("yaml: parser not built yet"); }

}  // namespace yaml
