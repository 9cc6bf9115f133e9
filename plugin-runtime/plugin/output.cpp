/*
 * Pairs a command's output flag with its writer: one function declares the flag and limits it to
 * the given forms, the other reads the parsed value back and builds a writer that prints through
 * the command.
 */
#include "plugin-runtime/plugin/output.h"

namespace dral::plugin {

cli::Flag& AddOutputFlag(cli::Command& command, const std::vector<std::string>& forms) {
  std::string usage = "output format: ";
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Three forms become "table, json or yaml", two become "json or listtable".
    if (i > 0) usage += i + 1 == forms.size() ? " or " : ", ";
    usage += forms[i];
  }
  // front() on an empty vector is undefined, hence the fallback.
  const std::string def = forms.empty() ? std::string(component::OutputTypeTable) : forms.front();
  return command.Flags().Add<cli::String>("output", 'o', def, usage).Require(cli::OneOf(forms));
}

errors::Result<component::OutputWriter> NewOutputWriter(const cli::Command& command, std::vector<std::string> keys,
                                                        const std::vector<component::OutputWriterOption>& options) {
  auto form = command.Get<cli::String>("output");
  if (!form) return form.error();
  // The writer may outlive nothing but the command: it writes through it.
  component::Sink sink = [&command](std::string_view text) { command.WriteOut(text); };
  return component::NewOutputWriterWithOptions(std::move(sink), *form, options, std::move(keys));
}

}  // namespace dral::plugin
