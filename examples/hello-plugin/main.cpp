// The entry of the hello plugin: the descriptor from the build information,
// the plugin (hello.h), and the run of the command the arguments name. Exit
// status 0 on success, 1 on failure.
#include <string>
#include <vector>

#include "hello.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"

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

}  // namespace

int main(int argc, char** argv) {
  auto made = hello_plugin::NewHello(descriptor);
  if (!made) logging::Fatal(made.error(), "unable to instantiate plugin");
  return made->Execute(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}
