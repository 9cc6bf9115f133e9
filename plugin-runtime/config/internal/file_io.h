// file_io: the careful writing of the configuration file (reading it, and
// making its directory, are base/files.h's).
//
//   config::internal::RemoveTempLeftover(path);                    // under the lock, before a write
//   auto done = config::internal::SaveFile(path, "cli:\n");
#pragma once

#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"

namespace config::internal {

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

}  // namespace config::internal
