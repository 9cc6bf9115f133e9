// cli/completion: shell completion scripts for a command tree.
//
// Each script completes the tree's command names, aliases and flags (hidden
// commands and flags are not offered). The hidden `completion` command that
// `Command::Execute` adds prints them:
//
//   source <(telemetry completion bash)
//   std::string script = cli::BashCompletionScript(root);
#pragma once

#include <string>

namespace dral::cli {

class Command;

std::string BashCompletionScript(const Command& root);
std::string ZshCompletionScript(const Command& root);
std::string FishCompletionScript(const Command& root);

}  // namespace dral::cli
