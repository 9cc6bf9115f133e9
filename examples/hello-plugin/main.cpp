// The entry of the hello plugin: the descriptor from the build information,
// the plugin object with the runtime's standard commands, the --verbose hook,
// the plugin's own command group, and the run of the command the arguments
// name. Exit status 0 on success, 1 on failure.
#include <string>
#include <vector>

#include "config_cmd.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/plugin.h"

namespace {

// The one descriptor of the run, filled while the program starts; the plugin
// object and its standard commands refer to it until the process ends.
plugin::PluginDescriptor descriptor{
    .Name = "hello",
    .Description = "Greets from a plugin built on the installed plugin runtime",
    .Version = std::string(buildinfo::Version),
    .BuildSHA = std::string(buildinfo::SHA),
    .Group = "Run",
};

// The runtime declares --verbose on the root; applying it is the plugin's
// part. 0 and below keep the level from DRAL_CLI_LOG_LEVEL or the default.
errors::Status ApplyVerbosity(cli::Command& command, const std::vector<std::string>&) {
  auto verbose = command.Get<cli::Int32>("verbose");
  if (!verbose) return std::unexpected(verbose.error());
  if (*verbose > 0) logging::SetVerbosity(*verbose);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto made = plugin::NewPlugin(descriptor);
  if (!made) logging::Fatal(made.error(), "unable to instantiate plugin");
  plugin::Plugin& hello = *made;
  // `lint` checks the root's name against the host tool's standard nouns, and
  // "hello" is none of them: the root is exempt from that word rule (flags are
  // still checked).
  hello.Cmd->Annotations()["no-lint"] = "true";
  hello.Cmd->SetPersistentPreRun(ApplyVerbosity);
  hello.AddCommands(hello_plugin::NewConfigCmd());
  return hello.Execute(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}
