// plugin/testing: runs a plugin's command lines in the test's own process,
// each against a fresh plugin made exactly as plugin::Main makes it, and
// returns what a user would have seen.
//
//   plugin::PluginDescriptor descriptor{.Name = "hello", .Description = "Greets",
//                                       .Version = "v1.0.0", .Group = "Run"};
//   plugin::testing::Harness harness(descriptor, hello_plugin::SetUp);  // as main passes it to Main
//   plugin::testing::Outcome run = harness.Run({"greet", "Ada"});
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(run.out, "Hello, Ada!\n");
//   EXPECT_EQ(run.err, "");
//
// Installed as a library of its own (PluginRuntime::plugin_runtime_testing,
// pkg-config plugin-runtime-testing); it uses no test framework.
//
// What a harness sets up, for its whole life (restored when it goes):
// - a scratch HOME, made empty and removed afterwards (`home()`);
// - an environment without the host tool's variables (every DRAL_... one,
//   so no DRAL_CONFIG, no invocation context, no DRAL_CLI_LOG_LEVEL) and
//   without XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and
//   XDG_CACHE_HOME; `SetEnv` adds what a test needs.
//
// What each Run does:
// - plugin::Run with the descriptor and the setup: a new plugin (flag values
//   live in the command tree, so a tree never serves two runs), --verbose
//   applied by ApplyVerbosity, the setup, the command line (without the
//   program name), and the exit status a plugin's main returns: 0 or 1.
//   Only Main's process-wide steps (closed standard streams, process
//   protections) are left out;
// - captures standard output and standard error at their descriptors for
//   the run: the command's answers, help, failures, log lines and the host
//   tool's answers of describe, version and info (written to the process's
//   standard output whatever sink a command has) all land in `out` and
//   `err` in the order they were written, exactly as a child process would
//   show them;
// - before the run, puts the logger back as a new process has it: the level
//   from the environment (DRAL_CLI_LOG_LEVEL as set by SetEnv, else 3), quiet
//   mode off.
// A command that ends the process (logging::Fatal, a fatal stop of the
// configuration lock) ends the test too, as does an invalid descriptor
// ("unable to instantiate plugin", status 1, as from Main): test those as
// death tests, by their exit status. Their message went to the run's
// capture and ends with the process. The configuration lock is taken beside the configuration of the
// scratch HOME, so nothing of a run is left outside it.
// Styling follows the decision the test process took when it started (off
// when its standard output is no terminal, or with NO_COLOR set).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin-runtime/plugin/descriptor.h"
#include "plugin-runtime/plugin/main.h"

namespace dral::plugin::testing {

// The exit status and what the run wrote to standard output and error.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

class Harness {
 public:
  // The descriptor and the setup the plugin's main hands to plugin::Main;
  // the descriptor must outlive the harness.
  Harness(PluginDescriptor& descriptor, Setup setup);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Runs one command line against a fresh plugin.
  Outcome Run(const std::vector<std::string>& args);

  // The scratch home directory (also $HOME while the harness lives).
  const std::string& home() const { return home_; }
  // Sets (or, with nullopt, unsets) a variable for the runs that follow;
  // its state from before the harness is put back when the harness goes.
  void SetEnv(const std::string& name, const std::optional<std::string>& value);

 private:
  PluginDescriptor& descriptor_;
  Setup setup_;
  std::string home_;
  // Each variable the harness changed, with its value from before (nullopt:
  // it was unset).
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace dral::plugin::testing
