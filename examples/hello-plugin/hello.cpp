#include "hello.h"

#include <string>
#include <vector>

#include "config_cmd.h"
#include "greet_cmd.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/lint/lint.h"

namespace hello_plugin {
namespace {

// The runtime declares --verbose on the root; applying it is the plugin's
// part. 0 and below keep the level from DRAL_CLI_LOG_LEVEL or the default.
errors::Status ApplyVerbosity(cli::Command& command, const std::vector<std::string>&) {
  auto verbose = command.Get<cli::Int32>("verbose");
  if (!verbose) return std::unexpected(verbose.error());
  if (*verbose > 0) logging::SetVerbosity(*verbose);
  return {};
}

}  // namespace

errors::Result<plugin::Plugin> NewHello(plugin::PluginDescriptor& descriptor) {
  auto made = plugin::NewPlugin(descriptor);
  if (!made) return made;
  cli::Command& root = *made->Cmd;
  root.SetPersistentPreRun(ApplyVerbosity);
  // "Error: failed to read the client configuration" needs no usage text
  // after it; a wrong command line ("accepts between 1 and 3 arg(s) ...")
  // still gets it.
  root.SetUsageOnlyForUsageErrors(true);
  // `lint` holds the root's name to the host tool's nouns and the names of
  // its children to the nouns and verbs: "hello" and "greet" are this
  // plugin's own.
  lint::AddPluginWords(root, {.Nouns = {"hello"}, .Verbs = {"greet"}});
  made->AddCommands(NewConfigCmd(), NewGreetCmd());
  return made;
}

}  // namespace hello_plugin
