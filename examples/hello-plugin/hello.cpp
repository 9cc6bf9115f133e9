#include "hello.h"

#include "config_cmd.h"
#include "greet_cmd.h"
#include "plugin-runtime/plugin/lint/lint.h"
#include "visit_cmd.h"

namespace hello_plugin {

void SetUp(dral::plugin::Plugin& hello) {
  dral::cli::Command& root = *hello.Cmd;
  // "Error: failed to read the client configuration" needs no usage text
  // after it; a wrong command line ("accepts between 1 and 3 arg(s) ...")
  // still gets it.
  root.SetUsageOnlyForUsageErrors(true);
  // `lint` holds the root's name to the host tool's nouns and the names of
  // its children to the nouns and verbs: "hello", "greet" and "visit" are
  // this plugin's own.
  dral::lint::AddPluginWords(root, {.Nouns = {"hello"}, .Verbs = {"greet", "visit"}});
  hello.AddCommands(NewConfigCmd(), NewGreetCmd(), NewVisitCmd());
}

}  // namespace hello_plugin
