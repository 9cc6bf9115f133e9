// plugin/testing: runs a plugin's command lines in the test's own process,
// each against a fresh plugin, and returns what a user would have seen.
//
//   plugin::testing::Harness harness([] { return hello::NewHello(descriptor); });
//   plugin::testing::Outcome run = harness.Run({"greet", "world", "-o", "json"});
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(run.out, "[\n  {\n    \"name\": \"world\"\n  }\n]");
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
// - calls the factory for a new plugin: flag values live in the command
//   tree, so a tree must never serve two runs;
// - runs it with the command line (without the program name) and turns the
//   result into the exit status a plugin's main returns: 0 or 1;
// - captures standard output and standard error at their descriptors for
//   the run: the command's answers, help, failures, log lines and the host
//   tool's answers of describe, version and info (written to the process's
//   standard output whatever sink a command has) all land in `out` and
//   `err` in the order they were written, exactly as a child process would
//   show them;
// - before the run, puts the logger back as a new process has it: the level
//   from the environment (DRAL_CLI_LOG_LEVEL as set by SetEnv, else 3), quiet
//   mode off.
// A factory that fails gives status 1 and its message, with a line break, in
// `err`. A command that ends the process (logging::Fatal, a fatal stop of the
// configuration lock) ends the test too: test those as death tests.
// Styling follows the decision the test process took when it started (off
// when its standard output is no terminal, or with NO_COLOR set).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/plugin/plugin.h"

namespace dral::plugin::testing {

// The exit status and what the run wrote to standard output and error.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Makes the plugin for one run: the same function the plugin's main uses,
// so that the tests run the commands exactly as the executable has them.
using PluginFactory = std::function<errors::Result<Plugin>()>;

class Harness {
 public:
  explicit Harness(PluginFactory make);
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
  PluginFactory make_;
  std::string home_;
  // Each variable the harness changed, with its value from before (nullopt:
  // it was unset).
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace dral::plugin::testing
