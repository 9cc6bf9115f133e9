// Arbitrary argument vectors (the input split at NUL bytes) parsed against a
// set with one flag of every kind. Parsing may fail, but never crash; when it
// succeeds, the words it returns are arguments that were given, in order, and
// the help listing of the set still renders.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin-runtime/cli/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }

  dral::cli::FlagSet flags;
  flags.Add<dral::cli::Bool>("quiet", 'q', false, "disables logging for this command");
  flags.Add<dral::cli::Bool>("opt-in", false, "opt into collection");
  flags.Add<dral::cli::String>("docs-dir", 'd', "docs/cli/commands", "destination for `dir` output");
  flags.Add<dral::cli::Int>("count", 'c', 0, "a count");
  flags.Add<dral::cli::Int32>("verbose", 0, "Sets the log level between 0 to 9 for this command invocation.");
  flags.Add<dral::cli::Int64>("timeout", 't', 2, "timeout in seconds for collect command");
  flags.Add<dral::cli::Duration>("wait", 'w', std::chrono::seconds(1), "how long to wait");
  flags.Add<dral::cli::StringSlice>("tag", 'g', {}, "tags");

  auto rest = flags.Parse(args);
  if (rest) {
    // Every returned word is one of the arguments, in the order given.
    size_t next = 0;
    for (const std::string& word : *rest) {
      while (next < args.size() && args[next] != word) ++next;
      if (next == args.size()) std::abort();
      ++next;
    }
  }
  const std::string usages = flags.FlagUsages();
  if (usages.empty()) std::abort();
  return 0;
}
