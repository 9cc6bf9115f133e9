/*
 * Builds the rules that check how many positional arguments a command received. Each factory
 * returns a closure that holds its limits by value, so the rule outlives the call that made it.
 * The closure looks at the argument count alone and returns an empty status to accept, or an error
 * that gives the limits and the count.
 */
#include "plugin-runtime/cli/args.h"

#include <string>

namespace dral::cli {
namespace {

std::string Count(std::size_t n) { return std::to_string(n); }

}  // namespace

PositionalArgs ExactArgs(std::size_t n) {
  return [n](const Command&, const std::vector<std::string>& args) -> errors::Status {
    if (args.size() == n) return {};
    return errors::New("accepts " + Count(n) + " arg(s), received " + Count(args.size()));
  };
}

PositionalArgs MinimumArgs(std::size_t n) {
  return [n](const Command&, const std::vector<std::string>& args) -> errors::Status {
    if (args.size() >= n) return {};
    return errors::New("requires at least " + Count(n) + " arg(s), only received " + Count(args.size()));
  };
}

PositionalArgs MaximumArgs(std::size_t n) {
  return [n](const Command&, const std::vector<std::string>& args) -> errors::Status {
    if (args.size() <= n) return {};
    return errors::New("accepts at most " + Count(n) + " arg(s), received " + Count(args.size()));
  };
}

// Expects min <= max: with 3 and 2, no count could meet both conditions.
PositionalArgs RangeArgs(std::size_t min, std::size_t max) {
  return [min, max](const Command&, const std::vector<std::string>& args) -> errors::Status {
    if (args.size() >= min && args.size() <= max) return {};
    return errors::New("accepts between " + Count(min) + " and " + Count(max) + " arg(s), received " +
                       Count(args.size()));
  };
}

}  // namespace dral::cli
