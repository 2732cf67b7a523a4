#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The temporaries of writes in progress. A file or a folder is made beside
// its destination and put into place only when whole; until then it stands
// under a temporary's name, ".writing-" and six letters or digits, and its
// writer holds a lock on it (flock) for as long as it has it open. The lock
// goes with the writer's process, whatever ends it, and means the same to
// processes of every pid namespace, so a temporary whose lock is free is one
// its writer has left behind: a process killed in the middle of a write.
// Such a temporary is no one's file. Listings leave every temporary out,
// and the abandoned ones are removed by the next write in their folder and
// by what starts using the folder (see removeAbandonedTemporaries).
//
// The temporaries of earlier versions, which took no lock, are known by
// their names as well: ".moving-XXXXXX" and ".<name>.partial-<UUID>".
//
// Any thread; blocking I/O.

// Whether `name`, one path component, is that of a writer's temporary.
bool isWriterTemporaryName(std::string_view name);

// Removes the temporary at `path` (a file, or a folder with everything in
// it) when its writer has left it; true when it was removed. A temporary
// still being written, a link, one of another user's, and anything this
// process may not open are left as they are.
bool removeIfAbandoned(const std::string& path);

// Removes the abandoned temporaries directly inside `folder`. Silent; a
// folder that cannot be read is left alone.
void removeAbandonedTemporaries(const std::string& folder);

// A new file being written in a folder, to be put into place under its
// name once whole. It is made without a name where the file system allows
// (a writer killed before it is put into place then leaves nothing behind),
// else as a temporary; locked either way. A file never put into place is
// removed when the object goes.
class PendingFile {
public:
    // A new, empty file in `folder` (absolute), open for reading and
    // writing, with the permissions 0600 until the writer changes them.
    static std::optional<PendingFile> create(const std::string& folder, Error* error = nullptr);

    PendingFile(PendingFile&&) noexcept = default;
    PendingFile& operator=(PendingFile&&) noexcept = default;
    ~PendingFile();

    int fd() const { return file_.get(); }

    // Gives the file the name `destination`, a path in its folder: over
    // whatever file stands there when `replace` is set, else only where
    // nothing stands (EEXIST when something does, however it got there
    // meanwhile). The bytes must be written and flushed first. On failure
    // the file stays pending, to be put elsewhere or dropped.
    bool putInPlace(const std::string& destination, bool replace, Error* error = nullptr);

private:
    PendingFile(FileDescriptor file, std::string folder, std::string temporary);

    FileDescriptor file_;
    std::string folder_;
    std::string temporary_;  // its temporary's path; empty while it has no name
    bool placed_ = false;
};

// A new folder in a parent folder, locked as a writer's temporary, to make
// copies in before they are moved into place. It is removed, with whatever
// is still in it, when the object goes.
class StagingFolder {
public:
    static std::optional<StagingFolder> create(const std::string& parent, Error* error = nullptr);

    StagingFolder(StagingFolder&&) noexcept = default;
    StagingFolder& operator=(StagingFolder&&) noexcept = default;
    ~StagingFolder();

    const std::string& path() const { return path_; }

private:
    StagingFolder(FileDescriptor folder, std::string path);

    FileDescriptor folder_;
    std::string path_;
};

// Renames `from` to `to` unless something stands at `to` (EEXIST), in one
// step where the file system offers it. Any thread.
bool renameWithoutReplacing(const std::string& from, const std::string& to, Error* error = nullptr);

}  // namespace platform::foundation
