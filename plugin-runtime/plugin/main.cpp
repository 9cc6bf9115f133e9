#include "plugin-runtime/plugin/main.h"

#include <cstdio>

#include "plugin-runtime/base/standard_streams.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/process/process.h"

namespace dral::plugin {

errors::Status ApplyVerbosity(cli::Command& command, const std::vector<std::string>&) {
  auto verbose = command.Get<cli::Int32>("verbose");
  if (!verbose) {
    logging::Error(verbose.error(), "failed to read verbose flag");
    return verbose.error();
  }
  if (*verbose > 0) logging::SetVerbosity(*verbose);
  return {};
}

int Run(PluginDescriptor& descriptor, const std::vector<std::string>& args, const Setup& setup) {
  auto made = NewPlugin(descriptor);
  if (!made) {
    logging::V(4).Error(made.error(), "create plugin instance failed",
                        {"plugin", descriptor.Name, "group", descriptor.Group, "sha", descriptor.BuildSHA, "version",
                         descriptor.Version});
    logging::Fatal(made.error(), "unable to instantiate plugin");
  }
  Plugin& plugin = *made;
  plugin.Cmd->SetPersistentPreRun(ApplyVerbosity);
  if (setup) setup(plugin);
  return plugin.Execute(args) ? 0 : 1;
}

int RunProcess(PluginDescriptor& descriptor, int argc, char** argv, const Setup& setup) {
  // First of all, so that no file the plugin opens can be a standard stream.
  if (!base::OpenClosedStandardStreams()) {
    std::fputs("cannot open /dev/null in place of a closed standard stream\n", stderr);
    return 2;
  }
  // Before anything reads the configuration and its tokens.
  process::Protect();
  // A program started without even its own name (argc 0) has no arguments.
  std::vector<std::string> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);
  return Run(descriptor, args, setup);
}

}  // namespace dral::plugin
