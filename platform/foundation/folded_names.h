#pragma once

#include "platform/foundation/error.h"

#include <optional>
#include <string>

namespace platform::foundation {

// Names that a file system takes for one another. Where a file system does
// not tell capital from small letters (FAT and exFAT, folders with case
// folding on ext4), looking up "chorus" finds the file "Chorus", and a
// rename to "chorus" replaces it: a file of another name. Writers replace
// only the file of the very name they were given. Any thread; blocking I/O.

// The name of the entry of the folder open at `folder` (any descriptor of
// it, O_PATH too) that looking up `name` finds, when that entry has another
// name: "Chorus" for "chorus" where capital and small letters are one. An
// empty name when the entry cannot be told among the folder's. None when
// nothing stands at `name`, when an entry of that very name does, or when
// the folder cannot be listed (then nothing tells them apart); also when
// only a network client's memory of the name finds anything (a file that
// another machine removed, its server asked afresh says), or its server
// cannot be asked.
std::optional<std::string> otherNameFoundFor(int folder, const std::string& name);

// The same for the file at `path`.
std::optional<std::string> otherNameFoundFor(const std::string& path);

// The failure of a write refused because its name finds the file `other`
// (EEXIST, saying which file it would have replaced).
Error takenByOtherName(const std::string& other);

}  // namespace platform::foundation
