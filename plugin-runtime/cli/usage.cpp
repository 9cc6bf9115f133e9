// Help pages and the built-in usage layout.
#include "plugin-runtime/cli/command.h"

#include "plugin-runtime/base/unicode.h"
#include "plugin-runtime/cli/internal/help_view.h"

namespace dral::cli {

namespace {

std::string TrimTrailingSpace(std::string_view text) { return std::string(base::TrimRightSpace(text)); }

}  // namespace

std::string Command::UsageString() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->usage_func_) return c->usage_func_(*this);
  }
  return internal::HelpView(*this).DefaultUsage();
}

void Command::Help() {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->help_func_) return c->help_func_(*this);
  }
  const std::string& description = Long().empty() ? Short() : Long();
  std::string page;
  // Emptiness is decided before trimming: a description made only of white
  // space still leaves its empty line.
  if (!description.empty()) page = TrimTrailingSpace(description) + "\n\n";
  if (Runnable() || HasSubCommands()) page += UsageString();
  WriteOut(page);
}

}  // namespace dral::cli
