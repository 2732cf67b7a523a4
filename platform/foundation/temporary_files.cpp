#include "platform/foundation/temporary_files.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

// The handler may run on any thread, in the middle of anything, so the paths
// are kept where it can read them without a lock or an allocation: a slot is
// claimed by one thread at a time through its state.
enum SlotState : int {
    kFree,
    kWriting,  // being filled by the thread that claimed it
    kHeld,     // holds a path the handler removes
    kRemoving  // taken by the handler; never given back
};

struct Slot {
    std::atomic<int> state{kFree};
    std::array<char, maxTemporaryPathLength + 1> path{};
    dev_t device = 0;
    ino_t inode = 0;
};

static_assert(std::atomic<int>::is_always_lock_free);

std::array<Slot, maxTemporaryFiles> slots;

bool claim(Slot& slot, int from, int to) {
    return slot.state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

extern "C" void removeAndEnd(int signal) {
    const int saved = errno;
    for (auto& slot : slots) {
        struct stat named {};
        if (claim(slot, kHeld, kRemoving) && ::lstat(slot.path.data(), &named) == 0 &&
            named.st_dev == slot.device && named.st_ino == slot.inode) {
            ::unlink(slot.path.data());
        }
    }
    errno = saved;
    // The handler was reset as it was entered: this ends the process as the
    // signal would have, so the parent sees which one.
    ::raise(signal);
}

// The write that raised the signal fails instead, and says why.
extern "C" void failTheWrite(int /*signal*/) {}

}  // namespace

int addTemporaryFile(const std::string& path, int fd) {
    struct stat file {};
    if (path.size() > maxTemporaryPathLength || ::fstat(fd, &file) != 0) {
        return -1;
    }
    for (int i = 0; i < maxTemporaryFiles; ++i) {
        Slot& slot = slots[static_cast<std::size_t>(i)];
        if (claim(slot, kFree, kWriting)) {
            std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
            slot.device = file.st_dev;
            slot.inode = file.st_ino;
            slot.state.store(kHeld, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void forgetTemporaryFile(int file) {
    if (file >= 0 && file < maxTemporaryFiles) {
        claim(slots[static_cast<std::size_t>(file)], kHeld, kFree);
    }
}

void removeTemporaryFilesOnTermination() {
    // A handler, not SIG_IGN, for the failed writes: a handler is reset for
    // the programs the process starts.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ, SIGPIPE}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        const bool ends = signal != SIGXFSZ && signal != SIGPIPE;
        struct sigaction action {};
        action.sa_handler = ends ? removeAndEnd : failTheWrite;
        sigemptyset(&action.sa_mask);
        action.sa_flags = ends ? SA_RESETHAND | SA_RESTART : SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace platform::foundation
