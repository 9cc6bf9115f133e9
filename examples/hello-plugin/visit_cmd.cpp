#include "visit_cmd.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/config/storage.h"
#include "plugin-runtime/log/log.h"

namespace hello_plugin {
namespace {

dral::errors::Status Visit(dral::cli::Command& command, const std::vector<std::string>& args) {
  const std::string& name = args[0];
  // One line per visit: a line break would make two.
  if (name.empty() || name.find('\n') != std::string::npos) {
    return dral::errors::New("a visitor's name is one line of text", dral::errors::Kind::kInvalid);
  }
  auto dir = dral::config::PluginDataDir("hello");
  if (!dir) return dral::logging::Failed("failed to find the guest book", dir.error(), "no data directory");

  // The number is decided inside the transaction, from the book as it is
  // while the lock is held: reading it first and writing it afterwards
  // would let two visits at once take the same number.
  size_t number = 0;
  auto added = dral::config::UpdateFile(
      *dir + "/visits", [&](const std::optional<std::string>& book) -> dral::errors::Result<std::string> {
        const std::string lines = book.value_or("");
        number = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
        return lines + std::to_string(number) + " " + name + "\n";
      });
  if (!added) return dral::logging::Failed("failed to record the visit", added.error(), "cannot update the guest book");
  command.WriteOut(name + " is visitor " + std::to_string(number) + "\n");
  return {};
}

}  // namespace

std::unique_ptr<dral::cli::Command> NewVisitCmd() {
  return std::make_unique<dral::cli::Command>(dral::cli::CommandOptions{
      .use = "visit NAME",
      .short_description = "Sign the guest book",
      .example = "dral hello visit Ada",
      .args = dral::cli::ExactArgs(1),
      .handler = Visit,
  });
}

}  // namespace hello_plugin
