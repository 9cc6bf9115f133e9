// file_io: the careful writing of the configuration file (reading it, and
// making its directory, are base/files.h's).
//
//   config::internal::RecoverInterruptedSave(path, dirs);          // under the lock, before a read
//   config::internal::RemoveTempLeftover(path);                    // under the lock, before a write
//   auto done = config::internal::SaveFile(path, "cli:\n", dirs);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/errors/errors.h"

namespace dral::config::internal {

// Replaces the file's whole content with `text`, the way a careful editor
// saves. Symbolic links stay; everything below applies to their final target.
//  - A file the caller may not write is refused, and nothing changes: the
//    file's permissions are obeyed, not sidestepped by a rename.
//  - Where it is safe, the file is replaced atomically, so that a reader sees
//    the old or the new text, never a mix: the text goes to a temporary file
//    beside it (".<name>.tmp"), is flushed to disk and renamed over it, with
//    the old file's permission bits and owner.
//  - Otherwise the file is written in place, keeping owner, mode and inode:
//    when it has other hard links (a rename would split them), when the
//    temporary file cannot be made in its directory or cannot take the old
//    file's owner and mode, and when the rename is refused because the file
//    is a mount point (EBUSY) or on another file system (EXDEV). First the
//    old and the new text go to a recovery copy (mode 0600), in the first of
//    `recovery_dirs` that is a directory of the caller's own (for root, of
//    anyone's) that neither group nor others may write and takes it, named
//    ".dral.recovery-<device>-<inode>" after the file; then the room for a
//    longer text is reserved, the new text written over the old and
//    flushed, a longer old text cut after that, and the copy removed. With
//    no recovery copy (none of the directories qualifies, or the two texts
//    pass twice the configuration's size limit) the file is not written.
// A missing file is created 0600 before the file-creation mask. An existing
// target that is not a regular file is refused. Run as root, a link of
// another user's to a file not theirs, or to none, is refused
// (base/root_links.h), and what root creates in another user's directory
// (the file, a recovery copy of that user's file) is theirs (base/owner.h). Any failure leaves the old
// content byte for byte (the temporary file gone, the file written in place
// put back); only a kill can leave a recovery copy, which the next
// RecoverInterruptedSave acts on.
errors::Status SaveFile(const std::string& path, std::string_view text, const std::vector<std::string>& recovery_dirs);

// Finishes what a SaveFile of `path` killed during a write in place left:
// when one of `recovery_dirs` holds a recovery copy for the file (a regular
// file of the caller's own, or as root of the file's owner, mode 0600, with
// one name and at most twice the configuration's size limit, in a directory
// as SaveFile chooses one), the file
// gets its old text back if it holds a mix of the old and the new text; the
// copy is then removed. A file that holds the old or the new text whole, or
// a text that someone else has written since, stays as it is; anything else
// at the copy's name is neither obeyed nor removed. Call it under
// the lock, before the file is read. Fails only when a copy calls for the
// old text and the file cannot be read or written back; the copy then stays.
errors::Status RecoverInterruptedSave(const std::string& path, const std::vector<std::string>& recovery_dirs);

// Removes the temporary file that a SaveFile of `path` killed half-way left
// behind. Call it under the same lock as the writes, so that it never takes
// away the temporary file of a write in progress. A leftover that cannot be
// removed (one of another user, in a directory not ours) stays; SaveFile
// then writes in place.
void RemoveTempLeftover(const std::string& path);

}  // namespace dral::config::internal
