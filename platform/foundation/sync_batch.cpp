#include "platform/foundation/sync_batch.h"

#include "platform/foundation/write_destination.h"
#include "platform/thread_start.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform::foundation {

namespace {

// A few: a FUSE server answers on about ten threads, a journal commits what
// comes together, and more would only wait in turn.
constexpr std::size_t kMostThreads = 8;
// Files written and not yet taken by a thread: the descriptors held beside
// those being synced.
constexpr std::size_t kMostWaiting = 16;

// Whether a sync of a whole file system says a write-back that failed
// since its descriptor was opened: from Linux 5.8 on. An earlier kernel's
// says nothing of one, which only a sync of the file itself tells; so does
// a kernel that does not say its release.
bool syncOfAllSaysFailures() {
    static const bool says = [] {
        utsname system {};
        if (::uname(&system) != 0) {
            return false;
        }
        const char* const end = system.release + ::strnlen(system.release, sizeof system.release);
        unsigned major = 0;
        unsigned minor = 0;
        const auto [dot, majorFailed] = std::from_chars(system.release, end, major);
        if (majorFailed != std::errc() || dot == end || *dot != '.' ||
            std::from_chars(dot + 1, end, minor).ec != std::errc()) {
            return false;
        }
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return says;
}

// Whether one sync of the file system that holds the file open at `fd`
// puts all it holds on the disk, its disk's cache included, and says what
// failed: that of a local disk whose driver commits everything at once,
// under a kernel whose sync of a whole file system says a failure. Not
// FAT's, whose sync of the whole file system leaves the stick's cache as it
// is, nor FUSE's, whose server is not asked.
bool oneSyncCoversAll(int fd) {
    struct statfs fileSystem {};
    if (!syncOfAllSaysFailures() || ::fstatfs(fd, &fileSystem) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC: return true;
        default: return false;
    }
}

}  // namespace

SyncBatch::~SyncBatch() {
    finish();
}

void SyncBatch::addFile(FileDescriptor file) {
    add({std::move(file), false});
}

void SyncBatch::addFolder(const std::string& path) {
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen()) {
        add({std::move(folder), true});
    }
    // One that cannot be opened to be read is left to its file system's
    // own time, as syncFolder() leaves it.
}

bool SyncBatch::coveredByOneSync(Item& item) {
    struct stat status {};
    if (::fstat(item.descriptor.get(), &status) != 0) {
        return false;
    }
    if (!looked_) {
        looked_ = true;
        if (oneSyncCoversAll(item.descriptor.get())) {
            device_ = status.st_dev;
            wholeFileSystem_ = std::move(item.descriptor);
            return true;
        }
    }
    if (!wholeFileSystem_.isOpen() || status.st_dev != device_) {
        return false;
    }
    item.descriptor.close();  // its write-back is told to the first item's sync
    return true;
}

void SyncBatch::add(Item item) {
    if (coveredByOneSync(item)) {
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting || threads_.empty(); });
    if (waiting_.size() >= idle_ && threads_.size() < kMostThreads) {
        // Room for its note first: a thread started and never noted could
        // not be joined, which ends the process.
        threads_.reserve(kMostThreads);
        std::error_code refused;
        // Counted idle from its start, so that the next file does not start
        // another while this one is still on its way to the first.
        if (auto thread = tryStartThread([this] { work(); }, refused)) {
            threads_.push_back(std::move(*thread));
            ++idle_;
        }
    }
    if (threads_.empty()) {
        lock.unlock();
        const int code = settle(item);
        lock.lock();
        noteFailure(code);
        return;
    }
    waiting_.push_back(std::move(item));
    changed_.notify_all();
}

int SyncBatch::settle(Item& item) {
    if (item.folder) {
        syncFolder(item.descriptor.get());
        item.descriptor.close();
        return 0;
    }
    return syncAndClose(item.descriptor) ? 0 : errno;
}

void SyncBatch::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || ending_; });
        if (waiting_.empty()) {
            --idle_;
            return;
        }
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        --idle_;
        ++running_;
        changed_.notify_all();
        lock.unlock();
        const int code = settle(item);
        lock.lock();
        --running_;
        ++idle_;
        noteFailure(code);
        changed_.notify_all();
    }
}

void SyncBatch::noteFailure(int code) {
    if (failure_ == 0) {
        failure_ = code;
    }
}

bool SyncBatch::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
    ending_ = true;
    changed_.notify_all();
    std::vector<std::thread> threads = std::exchange(threads_, {});
    lock.unlock();
    for (auto& thread : threads) {
        thread.join();
    }
    lock.lock();
    ending_ = false;
    if (wholeFileSystem_.isOpen()) {
        // It says a write-back that failed since the descriptor was opened,
        // as a sync of each file would (see syncOfAllSaysFailures()).
        noteFailure(::syncfs(wholeFileSystem_.get()) == 0 ? 0 : errno);
        wholeFileSystem_.close();
    }
    looked_ = false;
    const int code = std::exchange(failure_, 0);
    if (code != 0) {
        errno = code;
        return false;
    }
    return true;
}

}  // namespace platform::foundation
