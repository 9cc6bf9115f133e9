#include "plugin-runtime/cli/completion.h"

#include "plugin-runtime/cli/command.h"

namespace cli {

std::string BashCompletionScript(const Command&) { return {}; }
std::string ZshCompletionScript(const Command&) { return {}; }
std::string FishCompletionScript(const Command&) { return {}; }

}  // namespace cli
