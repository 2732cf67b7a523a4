#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::foundation {

// Whole-file reads and atomic writes of bytes. Relative paths resolve against
// the default file manager's current folder. Any thread; blocking I/O.

// The bytes of the regular file at `url`. Fails for folders, pipes and
// devices (a pipe could block the caller for good) and, without reading
// further, for files larger than `maximumSize` (EFBIG).
std::optional<std::vector<std::uint8_t>> contentsOfFile(const URL& url, std::size_t maximumSize,
                                                        Error* error = nullptr);

// The bytes of a file that a program keeps for itself at `url` (a mark):
// a regular file at that very name, never what a symbolic link there leads
// to, and nothing else opened (see openRegularFile()); as contentsOfFile()
// reads it.
std::optional<std::vector<std::uint8_t>> contentsOfOwnFile(const URL& url, std::size_t maximumSize,
                                                           Error* error = nullptr);

// Writes `bytes` to a new file beside the target, flushes it to the disk and
// renames it over the target: readers see the old file or the new one,
// never a part. The folder must exist; on failure nothing is left behind.
// Only a regular file, or nothing, is replaced so; a device or a FIFO is
// written into as it is, and a folder or the like refused, and so is a file
// of another name that the file system takes the name for, and a file that
// this process may not write, read-only to it (see WriteDestination). A new file gets the permissions open(2) gives a
// new file (0666 under the umask), and in a person's folder is theirs (see made_for_folder_owner.h); a replaced one
// keeps its own, its owner and its access list, where the file system holds them (see createFileFor). A write into a folder also removes the temporaries that writers killed meanwhile left there (see
// writer_temporaries.h).
bool writeAtomically(const URL& url, std::span<const std::uint8_t> bytes, Error* error = nullptr);

// Writes `bytes` at `url` as writeAtomically() writes a regular file
// there, for a file that a program keeps for itself (a mark): only where
// nothing stands at that very name, or a regular file does. Anything else
// there is refused (EEXIST) and left as it is: a symbolic link is never
// followed, so the file it leads to stays as it is, and a pipe or a device
// is never opened.
bool writeOwnFile(const URL& url, std::span<const std::uint8_t> bytes, Error* error = nullptr);

// Writes `bytes` as a new file at `url`, whole or not at all, and never
// over anything: when the name is taken, also by a file another process
// made while this one was writing, it fails with EEXIST and the file there
// stays as it was, on every file system (on FAT by a claim on the name,
// see renameWithoutReplacing()). The folder must exist.
bool writeExclusively(const URL& url, std::span<const std::uint8_t> bytes, Error* error = nullptr);

// Whether writeAtomically could write `url` now, as far as can be known
// without writing it: what stands there is not refused (see
// WriteDestination), and a new file can be made in its folder. A device or
// a FIFO is not opened to see whether someone reads it: its reader would
// take the opening for the write. False, with `error` set, when it could
// not.
bool canWriteAtomically(const URL& url, Error* error = nullptr);

// Writes a copy of the regular file at `source` (a link followed) to
// `destination`, read as it is written: over what stands there, as
// writeAtomically writes, when `replace` is set; else as a new file only,
// as writeExclusively writes. Fails for a source that is a folder, a pipe
// or a device.
bool writeCopy(const URL& source, const URL& destination, bool replace, Error* error = nullptr);

}  // namespace platform::foundation
