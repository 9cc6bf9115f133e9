#include "plugin-runtime/plugin/internal/docs.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/cli/internal/help_view.h"

namespace dral::plugin::internal {
namespace {

std::string Underscored(std::string path) {
  for (char& c : path) {
    if (c == ' ') c = '_';
  }
  return path;
}

// Page links: file names of the linked command, under the host tool's name.
std::string Link(const cli::Command& command) {
  std::string name = Underscored(command.CommandPath()) + ".md";
  if (name.starts_with("dral")) return name;
  return "dral_" + name;
}

// What the page lists as the command's own flags: the declared ones plus
// the help flag every command gets. The help flag goes into this list only,
// not into the command's flag set, which copies of the command share.
cli::FlagSet OwnFlags(const cli::Command& command) {
  cli::FlagSet flags = command.LocalFlags();
  command.AddHelpFlagTo(flags);
  return flags;
}

void FlagBlock(std::string& out, std::string_view title, const cli::FlagSet& flags) {
  if (!flags.HasAvailableFlags()) return;
  out += "### ";
  out += title;
  out += "\n\n```\n";
  out += flags.FlagUsages();
  out += "```\n\n";
}

void SeeAlsoLine(std::string& out, const cli::Command& command) {
  out += "* [" + command.CommandPath() + "](" + Link(command) + ")\t - " + command.Short() + "\n";
}

bool Documented(const cli::Command& command) {
  const cli::internal::HelpView view(command);
  return view.IsAvailableCommand() && !view.IsAdditionalHelpTopicCommand();
}

// Writes the page `name` in `dir`, replacing whatever stands at the name (a
// file, a link, a pipe) with a new regular file (base::ReplaceFile): so
// nothing is written through a link (the file it points to keeps its bytes,
// a dangling one creates nothing), a pipe is never opened, and a reader sees
// the old page or the new one whole. Pages can be generated again, so they
// are not flushed to disk, and they are the generating user's own, 0666
// through the file-creation mask like any file they write. The temporary
// name holds the process id, which keeps two runs in one directory apart: a
// leftover under the same id is ours to remove, and those of ended runs go
// before a run writes (RemoveLeftoversOfEndedRuns).
errors::Status WritePage(const std::string& dir, const std::string& name, const std::string& content) {
  const std::string page = dir + "/" + name;
  auto replaced = base::ReplaceFile(page, content,
                                    {.durability = base::Durability::kNone,
                                     .mode = 0666,
                                     .keep = std::nullopt,
                                     .new_owner = base::NewOwner::kCreator,
                                     .temp_name = "." + name + "." + std::to_string(::getpid()) + ".tmp",
                                     .remove_leftover = true});
  // Reasons read lower case after the colon: "open docs/dral.md: permission denied".
  if (!replaced) {
    return errors::New(std::string(replaced.error().Operation()) + " " + page + ": " +
                       base::ErrnoText(replaced.error().error));
  }
  return {};
}

// The pages' names: of `command` and of the documented commands below it.
void PageNames(cli::Command& command, std::vector<std::string>& names) {
  for (cli::Command* child : command.SortedCommands()) {
    if (Documented(*child)) PageNames(*child, names);
  }
  names.push_back(Underscored(command.CommandPath()) + ".md");
}

// The process id in a temporary name of the page `page`,
// ".<page>.<pid>.tmp"; 0 for any other name.
pid_t TempNameOwner(std::string_view name, std::string_view page) {
  const std::string_view suffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(suffix)) return 0;
  name.remove_prefix(1);
  if (!name.starts_with(page) || name.size() <= page.size() + 1 + suffix.size() || name[page.size()] != '.') return 0;
  const std::string_view digits = name.substr(page.size() + 1, name.size() - page.size() - 1 - suffix.size());
  pid_t pid = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

// Removes the temporary files that earlier runs, killed between writing and
// renaming a page, left in `dir`: those of the pages this run writes whose
// process is gone. A run still at work (its process alive) keeps its own;
// the names of other files are never touched. Best effort: what cannot be
// read or removed stays, as it did before.
void RemoveLeftoversOfEndedRuns(const std::string& dir, const std::vector<std::string>& pages) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return;
  while (const struct dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    for (const std::string& page : pages) {
      const pid_t pid = TempNameOwner(name, page);
      if (pid == 0 || pid == ::getpid()) continue;
      if (::kill(pid, 0) != 0 && errno == ESRCH) (void)::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
      break;
    }
  }
}

errors::Status WriteTree(cli::Command& command, const std::string& dir) {
  for (cli::Command* child : command.SortedCommands()) {
    if (!Documented(*child)) continue;
    if (auto written = WriteTree(*child, dir); !written) return written;
  }
  return WritePage(dir, Underscored(command.CommandPath()) + ".md", GenMarkdown(command));
}

}  // namespace

std::string GenMarkdown(cli::Command& command) {
  command.InitDefaultHelpCmd();
  const cli::FlagSet own = OwnFlags(command);
  const cli::FlagSet inherited = command.InheritedFlags();

  const std::string path = command.CommandPath();
  std::string out = "## " + path + "\n\n" + command.Short() + "\n\n";
  if (!command.Long().empty()) out += "### Synopsis\n\n" + command.Long() + "\n\n";
  if (command.Runnable()) {
    std::string use_line = command.HasParent() ? command.Parent()->CommandPath() + " " + command.Use() : command.Use();
    const bool has_flags = own.HasAvailableFlags() || inherited.HasAvailableFlags();
    if (has_flags && use_line.find("[flags]") == std::string::npos) use_line += " [flags]";
    out += "```\n" + use_line + "\n```\n\n";
  }
  if (command.HasExample()) out += "### Examples\n\n```\n" + command.Example() + "\n```\n\n";
  FlagBlock(out, "Options", own);
  FlagBlock(out, "Options inherited from parent commands", inherited);

  std::vector<const cli::Command*> children;
  for (const cli::Command* child : command.SortedCommands()) {
    if (Documented(*child)) children.push_back(child);
  }
  if (command.HasParent() || !children.empty()) {
    out += "### SEE ALSO\n\n";
    if (command.HasParent()) SeeAlsoLine(out, *command.Parent());
    for (const cli::Command* child : children) SeeAlsoLine(out, *child);
    out += "\n";
  }
  return out;
}

errors::Status GenMarkdownTree(cli::Command& command, const std::string& dir) {
  std::vector<std::string> pages;
  PageNames(command, pages);
  RemoveLeftoversOfEndedRuns(dir, pages);
  return WriteTree(command, dir);
}

}  // namespace dral::plugin::internal
