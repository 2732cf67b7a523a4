#pragma once

#include "platform/foundation/file_descriptor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace platform::foundation {

// Puts many files on the disk at the cost of a few syncs rather than one
// after another. A sync waits for the disk, or for the server of a FUSE or
// network file system, and those waits add up: two hundred factory presets
// at 20 ms a sync kept a first start waiting four seconds, and two seconds
// on a disk that takes a hundred writes a second.
//
// On the file system of a local disk that commits all it holds at once
// (ext4, XFS, btrfs), one sync of the whole file system (syncfs) puts every
// file and folder handed over on the disk, at about the cost of one: a sync
// of each file would wait for the disk's cache each time. It also says the
// failure of any write-back since the first file was opened, which is then
// taken for one of the batch's; that holds from Linux 5.8 on, and before
// it each file is synced as elsewhere. Elsewhere only a sync of the file itself
// reaches a FUSE server, a network server or a stick's cache (a sync of the
// whole file system does not), so each file is synced by itself; as a file
// system takes syncs of different files at once (a FUSE server answers them
// on threads of its own), the batch hands each to one of a few threads of
// its own, which sync and close it while the caller writes the next. Where
// the system starts no thread, a file is synced on the calling thread as it
// is handed over.
//
// What was handed over is on the disk once finish() has said so, and only
// then. One thread hands over and finishes.
class SyncBatch {
public:
    SyncBatch() = default;
    // Waits for what was handed over, as finish() does; a failure no one
    // asked for is dropped.
    ~SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;

    // Hands over `file` (open to be written or read) to be synced and then
    // closed: a copy just written, say, best opened before its first write,
    // so that a failed write-back of it is told to a sync of its whole file
    // system. Waits while many are still waiting for a thread, so that the
    // descriptors held stay few.
    void addFile(FileDescriptor file);

    // Hands over the folder at `path`, whose entries are to be put on the
    // disk as syncFolder() puts them: a folder its file system does not sync
    // is no failure.
    void addFolder(const std::string& path);

    // Waits until everything handed over since the last finish() is synced
    // and closed. False, with errno set to the first failure's, where a
    // file's sync or close failed: that file is whole nowhere (see
    // syncAndClose()).
    bool finish();

private:
    struct Item {
        FileDescriptor descriptor;
        bool folder = false;
    };

    void add(Item item);
    // Whether `item` lies on the file system that one sync puts on the disk
    // at finish(), which it then takes as its first item where it has none.
    bool coveredByOneSync(Item& item);
    // Syncs and closes `item`; the errno of its failure, or 0.
    static int settle(Item& item);
    void work();
    void noteFailure(int code);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> waiting_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;     // threads waiting for an item
    std::size_t running_ = 0;  // items being synced
    bool ending_ = false;
    int failure_ = 0;
    // The first item on a file system that one sync puts on the disk, kept
    // open for that sync; and that file system's device.
    FileDescriptor wholeFileSystem_;
    dev_t device_ = 0;
    bool looked_ = false;  // whether the first item's file system was looked at
};

}  // namespace platform::foundation
