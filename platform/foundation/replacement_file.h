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
// 0666 under the umask, or under the folder's default access list; in a
// person's folder it is theirs (see made_for_folder_owner.h). None,
// with `error` set, when it cannot be made or given what it takes.
std::optional<PendingFile> createFileFor(const std::string& path, bool replace, Error* error = nullptr);

// Gives `file`, which is written to replace the regular file at
// `replaced`, that file's owner and group where the process may set them,
// its permission bits and its access list (see AccessList), so that the
// replacement opens nothing to anyone that the old file kept out. Where
// the list cannot be given (a file system that keeps none, or a process
// that may not), the bits are narrowed to let no one do more than the list
// did; where the file stays in a group of the writer's, that group gets
// nothing.
//
// Only the superuser gives a file away: a collaborator's replacement of a
// person's file is the collaborator's. The person, its owner before, is
// then named in its access list with what the old file gave its owner, so
// that they keep reading and writing what was theirs, and no one else gets
// more by it (AccessList::withNamedUser()); a set-user-ID bit, which would
// run it as the writer now, is dropped, as the kernel drops it when anyone
// but the owner writes into a file. Where no list can be given, the
// file says in a line, once it is in place, that it belongs to its writer
// now. False, with errno set, when the bits cannot be set, or the old
// file's list cannot be read.
bool keepPermissionsOf(const std::string& replaced, PendingFile& file);

}  // namespace platform::foundation
