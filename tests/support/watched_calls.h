#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace zov::test {

// The system calls that put a file's bytes or names on the disk, those
// that give a file a name and those that take one away, as this process
// makes them: told by the kernel
// before each call runs (seccomp's user notification), to a thread of this
// process that notes it and lets it run. Nothing is timed: a call is noted
// before it returns.
struct WatchedCall {
    enum class Kind { sync, naming, removal };
    Kind kind = Kind::sync;
    // A sync (fsync, fdatasync, syncfs): what its descriptor is, and
    // whether it syncs all of that file system (syncfs).
    ino_t inode = 0;
    dev_t device = 0;
    bool folder = false;
    bool fileSystem = false;
    // A naming (link, rename, and their *at forms): the new name as the
    // call is given it (a whole path, or a name in a folder). A removal
    // (unlink, rmdir, unlinkat): the name it takes away, as given.
    std::string name;
};

// From now on, for the rest of its life, the calls of the calling thread,
// and of the threads it starts later, are watched; those of threads
// already running are not. It cannot be undone, so it is for a child
// process a test starts (see child_process.h). False where the kernel does
// not tell system calls to a process of its own. With `firstFileSyncFails`
// set, the first sync of a file (not a folder) or of a whole file system
// fails with that error instead of running, as a disk that could not take
// the bytes answers once: the kernel tells a write-back error to one sync and then forgets
// it, and the next sync succeeds, though the bytes are not on the disk.
bool watchSyncsAndNamings(int firstFileSyncFails = 0);

// The calls seen since the last call (in the order they were made), or
// since the watch began.
std::vector<WatchedCall> takeWatchedCalls();

// Whether the kernel tells a process of its own calls, as the watch needs:
// tried in a forked child, since the watch stays. A test that watches
// skips where it does not.
bool canWatchSyncsAndNamings();

// Where in `calls` the first sync of the item `inode` is (a folder's, with
// `folder`), from `from` on; calls.size() where there is none.
std::size_t syncOf(const std::vector<WatchedCall>& calls, ino_t inode, bool folder, std::size_t from = 0);

// The same for the item whose status is `item`, where a sync of its whole
// file system puts it on the disk too.
std::size_t syncOf(const std::vector<WatchedCall>& calls, const struct stat& item, std::size_t from = 0);

// Where in `calls` the last call is that gives the name `name` (the last
// component of the name the call is given): the one that gave it, where
// calls tried before failed (a rename across file systems); calls.size()
// where none does.
std::size_t lastNamingOf(const std::vector<WatchedCall>& calls, const std::string& name);

// The same for the last call that takes the name `name` away.
std::size_t lastRemovalOf(const std::vector<WatchedCall>& calls, const std::string& name);

}  // namespace zov::test
