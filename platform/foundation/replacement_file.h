#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/writer_temporaries.h"

#include <optional>
#include <string>

namespace platform::foundation {

// The new file that writers write to put at a path once it is whole, and
// what it takes from the file it replaces there. Any thread; blocking I/O.

// A new file in the folder of `path` (which must exist), to be put at
// `path` (see PendingFile). When `replace` is set and a regular file stands
// at `path`, it is made open to no one but the writer and then given that
// file's owner, group, permission bits and access list (keepPermissionsOf),
// all before its first byte. Any other gets what open(2) gives a new file:
// 0666 under the umask, or under the folder's default access list. None,
// with `error` set, when it cannot be made or given what it takes.
std::optional<PendingFile> createFileFor(const std::string& path, bool replace, Error* error = nullptr);

// Gives the file open at `fd`, which is written to replace the regular file
// at `replaced`, that file's owner and group where the process may set
// them, its permission bits and its access list (see AccessList), so that
// the replacement opens nothing to anyone that the old file kept out. Where
// the list cannot be given (a file system that keeps none, or a process
// that may not), the bits are narrowed to let no one do more than the list
// did; where the file stays in a group of the writer's, that group gets
// nothing. False, with errno set, when the bits cannot be set, or the old
// file's list cannot be read.
bool keepPermissionsOf(const std::string& replaced, int fd);

}  // namespace platform::foundation
