// cli/args: rules for the number of a command's positional arguments (the
// words that are neither flags nor command names), opt-in per command:
//
//   group.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
//       .use = "add TEXT",
//       .args = cli::ExactArgs(1),
//       .handler = Add}));
//   // `notes note add a b` fails before Add runs:
//   //   Error: accepts 1 arg(s), received 2
//   //   Usage: ...
//
// The messages, with the numbers filled in:
//   ExactArgs(n)         "accepts n arg(s), received k"
//   MinimumArgs(n)       "requires at least n arg(s), only received k"
//   MaximumArgs(n)       "accepts at most n arg(s), received k"
//   RangeArgs(min, max)  "accepts between min and max arg(s), received k"
// A command without a rule takes any number of arguments.
#pragma once

#include <cstddef>

#include "plugin-runtime/cli/command.h"

namespace dral::cli {

PositionalArgs ExactArgs(std::size_t n);
PositionalArgs MinimumArgs(std::size_t n);
PositionalArgs MaximumArgs(std::size_t n);
// From `min` to `max` arguments, both included.
PositionalArgs RangeArgs(std::size_t min, std::size_t max);

}  // namespace dral::cli
