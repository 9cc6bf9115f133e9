// output: the standard -o/--output flag of a command that prints rows, and
// an output writer on the command's own output channel in the form the user
// chose.
//
//   cli::Command& list = group.AddCommand(...);
//   plugin::AddOutputFlag(list);                       // -o table|json|yaml, default table
//   ...
//   // in list's handler:
//   auto writer = plugin::NewOutputWriter(command, {"id", "text"});
//   if (!writer) return writer.error();
//   writer->AddRow({1, "buy milk"});
//   writer->Render();
//
// An unknown form is a usage error before the handler runs:
//   Error: invalid argument "xml" for "-o, --output" flag: must be one of: table, json, yaml
#pragma once

#include <string>
#include <vector>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/cli/flags.h"
#include "plugin-runtime/component/output_writer.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::plugin {

// The forms a writer knows besides the default table.
inline const std::vector<std::string> kOutputForms = {"table", "json", "yaml"};

// Declares on `command` the flag "output", short "o", which takes one of
// `forms` (the first is the default; the writer's forms are "table",
// "listtable", "json" and "yaml"), with the usage
// "output format: table, json or yaml". Returns the flag.
cli::Flag& AddOutputFlag(cli::Command& command, const std::vector<std::string>& forms = kOutputForms);

// A writer with the column keys that renders in the form of the command's
// --output flag (inherited ones included) into the command's output channel
// (its sink, an ancestor's, else standard output). Fails when the command
// accepts no such text flag.
errors::Result<component::OutputWriter> NewOutputWriter(const cli::Command& command, std::vector<std::string> keys,
                                                        const std::vector<component::OutputWriterOption>& options = {});

}  // namespace dral::plugin
