// The entry of the hello plugin: the descriptor from the build information,
// and dral::plugin::Main, which does the rest (standard streams, process
// protections, the plugin object with the runtime's standard commands,
// --verbose, the plugin's own commands and words from hello.h, the run).
// Exit status 0 on success, 1 on failure.
#include <string>

#include "hello.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/main.h"

namespace {

// The one descriptor of the run, filled while the program starts; the plugin
// object and its standard commands refer to it until the process ends.
dral::plugin::PluginDescriptor descriptor{
    .Name = "hello",
    .Description = "Greets from a plugin built on the installed plugin runtime",
    .Version = std::string(dral::buildinfo::Version),
    .BuildSHA = std::string(dral::buildinfo::SHA),
    .Group = "Run",
};

}  // namespace

int main(int argc, char** argv) { return dral::plugin::Main(descriptor, argc, argv, hello_plugin::SetUp); }
