// visit_cmd: the `visit` command of the hello plugin, which keeps a guest
// book in the plugin's own data directory.
//
//   plugin.AddCommands(hello_plugin::NewVisitCmd());
//   //   hello visit Ada       Ada is visitor 1
//   //   hello visit Alan      Alan is visitor 2
//
// The book holds one line per visit, "<number> <name>", in
// $XDG_DATA_HOME/dral/plugins/hello/visits (~/.local/share without
// XDG_DATA_HOME). Each visit is one transaction on that file
// (dral::config::UpdateFile): visits made at once, from many processes, each
// get a number of their own, and every one is kept.
#pragma once

#include <memory>

#include "plugin-runtime/cli/command.h"

namespace hello_plugin {

std::unique_ptr<dral::cli::Command> NewVisitCmd();

}  // namespace hello_plugin
