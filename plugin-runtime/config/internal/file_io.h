// file_io: whole-file reading and the careful writing of the configuration file.
//
//   auto text = config::internal::ReadRegularFile(path, 1 << 20);   // nullopt: no such file
//   config::internal::RemoveTempLeftover(path);                    // under the lock, before a write
//   auto done = config::internal::SaveFile(path, "cli:\n");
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

// Replaces the file's whole content with `text`, the way a careful editor
// saves. Symbolic links stay; everything below applies to their final target.
//  - A file the caller may not write is refused, and nothing changes: the
//    file's permissions are obeyed, not sidestepped by a rename.
//  - Where it is safe, the file is replaced atomically, so that a reader sees
//    the old or the new text, never a mix: the text goes to a temporary file
//    beside it (".<name>.tmp"), is flushed to disk and renamed over it, with
//    the old file's permission bits and owner.
//  - Otherwise the file is truncated and written in place, then flushed:
//    when it has other hard links (a rename would split them), when the
//    temporary file cannot be made in its directory or cannot take the old
//    file's owner and mode, and when the rename is refused because the file
//    is a mount point (EBUSY) or on another file system (EXDEV). Owner, mode
//    and inode stay.
// A missing file is created 0600 before the file-creation mask. An existing
// target that is not a regular file is refused. On a failure of the atomic
// path the old file is whole and the temporary file is gone.
errors::Status SaveFile(const std::string& path, std::string_view text);

// Removes the temporary file that a SaveFile of `path` killed half-way left
// behind. Call it under the same lock as the writes, so that it never takes
// away the temporary file of a write in progress. A leftover that cannot be
// removed (one of another user, in a directory not ours) stays; SaveFile
// then writes in place.
void RemoveTempLeftover(const std::string& path);

// Creates the directory and its missing parents, each with the permission
// bits (before the file-creation mask). An existing directory is fine.
errors::Status MakeDirectories(const std::string& dir, unsigned mode);

}  // namespace config::internal
