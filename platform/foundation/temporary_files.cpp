#include "platform/foundation/temporary_files.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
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
    std::atomic<bool> last{false};  // removed after the others (see addTemporaryFile())
};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::array<Slot, maxTemporaryFiles> slots;

// The steps running that a termination signal waits for (see
// TerminationHeld), and whether one is ending the process: set
// before the handler looks at the steps, and looked at by a step after it
// is counted, so that either the handler sees the step and waits for it or
// the step sees the end coming and does not begin (both sequentially
// consistent).
std::atomic<int> steps{0};
std::atomic<bool> ending{false};

// How long a handler waits for the steps running: they take microseconds,
// unless a file system answers no more, which must not keep the process
// from ending.
constexpr long kMostStepWaitSeconds = 5;

bool claim(Slot& slot, int from, int to) {
    return slot.state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

// In the handler: waits until no step runs, or the wait is up. Only calls a
// handler may make (clock_gettime, poll).
void waitForSteps() {
    timespec start {};
    if (::clock_gettime(CLOCK_MONOTONIC, &start) != 0) {
        return;
    }
    while (steps.load() > 0) {
        timespec now {};
        if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec - start.tv_sec > kMostStepWaitSeconds) {
            return;
        }
        (void)::poll(nullptr, 0, 1);
    }
}

extern "C" void removeAndEnd(int signal) {
    const int saved = errno;
    ending.store(true);
    waitForSteps();
    for (const bool last : {false, true}) {
        for (auto& slot : slots) {
            struct stat named {};
            if (slot.state.load(std::memory_order_acquire) == kHeld && slot.last.load(std::memory_order_relaxed) == last &&
                claim(slot, kHeld, kRemoving) && ::lstat(slot.path.data(), &named) == 0 &&
                named.st_dev == slot.device && named.st_ino == slot.inode) {
                ::unlink(slot.path.data());
            }
        }
    }
    errno = saved;
    // The handler was reset as it was entered: this ends the process as the
    // signal would have, so the parent sees which one.
    ::raise(signal);
}

// The write that raised the signal fails instead, and says why.
extern "C" void failTheWrite(int /*signal*/) {}

// Holds the file `file` under `path`, no longer than a slot holds, to be
// removed after the others where `last` is set; its number, -1 where no
// slot is free.
int hold(const std::string& path, const struct stat& file, bool last = false) {
    for (int i = 0; i < maxTemporaryFiles; ++i) {
        Slot& slot = slots[static_cast<std::size_t>(i)];
        if (claim(slot, kFree, kWriting)) {
            std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
            slot.device = file.st_dev;
            slot.inode = file.st_ino;
            slot.last.store(last, std::memory_order_relaxed);
            slot.state.store(kHeld, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

// The signals that end the process through removeAndEnd().
sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&signals, signal);
    }
    return signals;
}

}  // namespace

int addTemporaryFile(const std::string& path, int fd, bool last) {
    struct stat file {};
    if (path.size() > maxTemporaryPathLength || ::fstat(fd, &file) != 0) {
        return -1;
    }
    return hold(path, file, last);
}

void forgetTemporaryFile(int file) {
    if (file >= 0 && file < maxTemporaryFiles) {
        claim(slots[static_cast<std::size_t>(file)], kHeld, kFree);
    }
}

TerminationHeld::TerminationHeld() {
    // Held back on this thread, so that the handler never runs in the
    // middle of what is done and waits for it there; counted, so that a
    // handler on another thread waits.
    const sigset_t termination = terminationSignals();
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &termination, &before_) == 0;
    steps.fetch_add(1);
    begun_ = !ending.load();
}

TerminationHeld::~TerminationHeld() {
    steps.fetch_sub(1);
    if (blocked_) {
        (void)::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
}

int makeTemporaryFile(const std::string& path, const std::function<int()>& make, struct stat& made,
                      HeldTemporaryFile& held) {
    held.forget();
    made = {};
    const TerminationHeld termination;
    if (!termination) {
        errno = EINTR;
        return -1;
    }
    const int fd = make();
    if (fd >= 0 && ::fstat(fd, &made) != 0) {
        made = {};
    } else if (fd >= 0 && path.size() <= maxTemporaryPathLength) {
        held = HeldTemporaryFile(hold(path, made));
    }
    return fd;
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
