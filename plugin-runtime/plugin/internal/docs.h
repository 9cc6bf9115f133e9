// docs: Markdown pages of a command tree, one file per documented command.
//
//   if (auto ok = plugin::internal::GenMarkdownTree(documentationRoot, "docs/cli/commands"); !ok)
//     report(ok.error());      // e.g. "open docs/cli/commands/dral.md: permission denied"
//
// A command is documented when it is available (not hidden or deprecated,
// runnable or with an available child) and not a pure help topic; the root
// always is. Children are written before their parent; file names and links
// are the command path with "_" for spaces and ".md" appended.
#pragma once

#include <string>

#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::plugin::internal {

// Writes the pages of `command` and the documented commands below it into
// the existing directory `dir`. Whatever stands at a page's name (a page, a
// link, a pipe) is replaced by a new regular file, renamed into place; the
// target of a link stays as it is. Files written before a failure stay.
// Temporary files that earlier runs, killed before renaming a page, left
// (".<page>.<pid>.tmp", of a page written here and a process that is gone)
// are removed first.
errors::Status GenMarkdownTree(cli::Command& command, const std::string& dir);

// The Markdown page of one command.
std::string GenMarkdown(cli::Command& command);

}  // namespace dral::plugin::internal
