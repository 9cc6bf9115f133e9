// file_io: whole-file reading and atomic replacement of the configuration file.
//
//   auto text = config::internal::ReadRegularFile(path, 1 << 20);   // nullopt: no such file
//   auto done = config::internal::ReplaceFileAtomically(path, "cli:\n");
//   auto made = config::internal::MakeDirectories("/home/ann/.config/dral", 0755);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"

namespace config::internal {

// The whole content of a regular file (symbolic links followed); nullopt when
// nothing exists at the path. Fails for anything that is not a regular file
// and for read errors. Reads at most `limit` + 1 bytes, so a caller can tell
// that a file is too large without holding all of it.
errors::Result<std::optional<std::string>> ReadRegularFile(const std::string& path, size_t limit);

// Replaces the file's content so that a reader sees the old or the new text,
// never a mix: the text goes to a temporary file in the same directory, is
// flushed to disk and renamed over the target. A symbolic link stays and its
// final target is replaced. An existing file keeps its permission bits (and,
// where allowed, its owner); a new one is created 0600 before the
// file-creation mask. An existing target that is not a regular file is
// refused. On failure the old file is left whole and the temporary file is
// removed.
errors::Status ReplaceFileAtomically(const std::string& path, std::string_view text);

// Creates the directory and its missing parents, each with the permission
// bits (before the file-creation mask). An existing directory is fine.
errors::Status MakeDirectories(const std::string& dir, unsigned mode);

}  // namespace config::internal
