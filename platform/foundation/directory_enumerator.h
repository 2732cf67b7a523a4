#pragma once

#include "platform/foundation/file_attributes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// Walks everything below one folder, depth first: each entry is handed out as
// its path relative to that folder ("Sub", then "Sub/x"), a folder before its
// contents, the entries of one folder in byte order of their names.
//
// Symbolic links are handed out as entries but never entered, so the walk
// stays inside the folder it was opened on. A folder is entered lazily, on
// the call after the one that handed it out: skipDescendants() in between
// leaves it closed, and a folder removed in between is simply not entered.
// Folders that cannot be read contribute no entries.
class DirectoryEnumerator {
public:
    // `rootPath` must be an absolute path of a readable folder (the file
    // manager checks that before it makes one).
    DirectoryEnumerator(std::string rootPath, std::optional<FileAttributes> rootAttributes);

    // The next entry, or nullopt once the walk is over.
    std::optional<std::string> nextObject();

    // Depth of the entry last handed out: 1 for an entry directly inside the
    // root folder, 2 one level deeper, 0 before the first entry.
    int level() const { return level_; }

    // Do not enter the folder last handed out.
    void skipDescendants() { pendingFolder_.reset(); }

    // The attributes of the folder being walked, read when the walk began.
    const std::optional<FileAttributes>& directoryAttributes() const { return rootAttributes_; }

private:
    struct Frame {
        std::string prefix;  // relative path of the folder, "" for the root
        std::vector<std::string> names;
        std::size_t next = 0;
    };

    void enter(const std::string& relativePath);

    std::string rootPath_;
    std::optional<FileAttributes> rootAttributes_;
    std::vector<Frame> frames_;
    std::optional<std::string> pendingFolder_;
    int level_ = 0;
};

}  // namespace platform::foundation
