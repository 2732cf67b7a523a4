#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"

#include <string>
#include <vector>

namespace platform::foundation {

// The folder where this user's writers keep the records of their steps (see
// write_records.h): "ZovChorus/write records" in the user's folder for
// state on this machine ($XDG_STATE_HOME where it names one from the root,
// else ~/.local/state). It is the user's alone, never the folder the steps
// are taken in: a record there would be a file that anyone who may write
// that folder, or who handed over the stick it is on, could have left, and
// a file system that keeps no extended attributes, no owners and no birth
// times gives a start nothing by which to tell it from one of the writer's.
// Any thread; blocking I/O.

// Its path; empty where neither folder is known.
std::string recordStorePath();

// The store, open to be read, where it is this user's alone: a folder
// itself (not what a symbolic link at its name leads to), owned by the
// effective user and open to no one else. With `make`, made where it is not
// (0700, and the folders above it that are missing too, as the folder for
// state is made). Not open where it is none, or not this user's alone: then
// `why` says why.
FileDescriptor openRecordStore(bool make, Error* why = nullptr);

// The path of the folder open at `folder` (any descriptor of it), as the
// kernel names it now, its links resolved; empty where the kernel does not
// tell (no /proc) or the folder was removed.
std::string folderPathOf(int folder);

// What the names of the records of steps in the folder `path` (see
// folderPathOf()) begin with, so that a start that uses a folder reads the
// records of that folder alone.
std::string recordKeyOf(const std::string& path);

// The names of the records in the store open at `store` whose names begin
// with `key` (all of them for an empty one), sorted: of those kept (".record"), of those said to be left
// (".said"), and of those being made under a name (".making"). Bounded: a
// store of more entries than writers ever leave is read no further than
// that.
std::vector<std::string> recordNamesOf(int store, const std::string& key);

}  // namespace platform::foundation
