#include "platform/output_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// The process's exit, as the writes waiting for room see it: ready before
// any code runs (constant-initialised), and ready for forks once the
// library has loaded, while the process ran one thread. Made on first use,
// under the lock of a static's first use, it would leave a child forked
// while another thread made it waiting for that lock for good (in its
// handler at fork, then at each use): the thread that would release it is
// its parent's. Nothing to destroy: writes go on until the process ends.
struct ProcessExit {
    std::atomic<bool> begun{false};
    // Readable once the exit has begun, for the waits to wake by; -1 where
    // there is none (the system's descriptors used up): a wait then ends
    // only with room, as a write's always did.
    std::atomic<int> event{-1};
    std::atomic<bool> endsAtExit{false};
    // The first error of a write to standard output and to standard error
    // (errno), 0 where none failed.
    std::atomic<int> writeErrors[2]{0, 0};

    static ProcessExit& state() {
        static constinit ProcessExit exit;
        return exit;
    }

    // The exit ends the waits from the first use on.
    static ProcessExit& shared() {
        auto& exit = state();
        if (!exit.endsAtExit.load() && !exit.endsAtExit.exchange(true) && std::atexit(&endOutputWaits) != 0) {
            // No memory left for it: only the filter of standard error
            // ends the waits as the process exits.
        }
        return exit;
    }

    static bool watchForks() {
        // Without the handler at fork (no memory left for it), a child
        // would end its parent's waits as it exits: the waits do without.
        if (::pthread_atfork(nullptr, nullptr, &ProcessExit::inForkedChild) == 0) {
            state().event = madeEvent();
        }
        return true;
    }

    // Above the standard descriptors: in a process started without one of
    // them, the event would take its number, and what the process writes
    // there would end the waits, what it reads there take their wake-up.
    static int madeEvent() {
        const int made = ::eventfd(0, EFD_CLOEXEC);
        if (made < 0 || made > STDERR_FILENO) {
            return made;
        }
        const int moved = ::fcntl(made, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(made);
        return moved;
    }

    // A forked child ends on its own: the event it has is its parent's,
    // which the child's exit must not end the parent's waits by, nor the
    // parent's exit the child's.
    static void inForkedChild() {
        auto& exit = state();
        if (const int inherited = exit.event.load(); inherited >= 0) {
            ::close(inherited);
        }
        exit.event = madeEvent();
        exit.begun = false;
        // What the parent failed to write is the parent's to say.
        for (auto& error : exit.writeErrors) {
            error = 0;
        }
    }
};

const bool forksWatched = ProcessExit::watchForks();

bool exitBegun() { return ProcessExit::shared().begun.load(); }

// Kept for the process's end, where it is said: a write that failed (a
// full disk, an error of the device). A reader that has gone (EPIPE, or
// ECONNRESET from a socket) went on purpose, as `| head` does, and a
// descriptor that is closed (EBADF) was closed by the program itself: there
// is no one to tell of either, and their text is left out as the shell's
// own tools leave it (those a reader left die quietly by SIGPIPE).
void noteWriteError(int fd, int error) {
    if ((fd != STDOUT_FILENO && fd != STDERR_FILENO) || error == EPIPE || error == ECONNRESET || error == EBADF) {
        return;
    }
    int none = 0;
    (void)ProcessExit::state().writeErrors[fd - STDOUT_FILENO].compare_exchange_strong(none, error);
}

// Waits until `fd` takes more (or tells why it takes nothing), or until the
// process exits; true when a write to it is to be tried. Once the process
// exits it only looks.
bool roomFor(int fd) {
    auto& exit = ProcessExit::shared();
    for (;;) {
        const bool ending = exit.begun.load();
        pollfd looked[2] = {{fd, POLLOUT, 0}, {exit.event.load(), POLLIN, 0}};
        const nfds_t count = !ending && looked[1].fd >= 0 ? 2 : 1;
        const int ready = ::poll(looked, count, ending ? 0 : -1);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && looked[0].revents != 0) {
            return true;
        }
        if (ending) {
            return false;
        }
        // Interrupted, or the exit has begun meanwhile: looked at again.
    }
}

// Where one writeOutput() goes. A pipe or terminal gets a description of
// its own that never waits (the descriptor's own is shared with the
// processes that hold it: its flags are theirs), and a socket is sent to
// without waiting; what waits for room then is roomFor(), which the exit
// ends. A pipe or terminal that the process may not open again (another
// user's), or a terminal's master side, is looked at before each write,
// which then takes no more than a pipe's room: a pipe then holds the write
// only where another writer fills it between the two; a terminal, whose
// room may be less, may hold it for the rest. A file, or a device that is
// no terminal, keeps no one waiting for a reader and is written to as it
// stands. Opened for each write, the description keeps no pipe from its
// end once the descriptor is another's.
class Destination {
public:
    explicit Destination(int fd) : fd_(fd), written_(fd) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            return;  // the write says why
        }
        if (S_ISSOCK(status.st_mode)) {
            how_ = How::send;
            return;
        }
        if (!S_ISFIFO(status.st_mode) && !(S_ISCHR(status.st_mode) && ::isatty(fd) == 1)) {
            return;
        }
        // Opened again, it is written to only where the descriptor may be.
        const int access = ::fcntl(fd, F_GETFL);
        if (access < 0 || ((access & O_ACCMODE) != O_WRONLY && (access & O_ACCMODE) != O_RDWR)) {
            return;
        }
        // A terminal's master side, opened again, would be another terminal's.
        how_ = How::lookFirst;
        if (unsigned int number = 0; ::ioctl(fd, TIOCGPTN, &number) == 0) {
            return;
        }
        char self[32] = "/proc/self/fd/";
        const auto prefix = std::char_traits<char>::length(self);
        *std::to_chars(self + prefix, self + sizeof self - 1, fd).ptr = '\0';
        if (const int own = ::open(self, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); own >= 0) {
            fd_ = own;
            how_ = How::nonblocking;
        }
    }
    ~Destination() {
        if (how_ == How::nonblocking) {
            ::close(fd_);
        }
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    void write(std::string_view text) const {
        while (!text.empty()) {
            if (how_ == How::lookFirst && !roomFor(fd_)) {
                return;
            }
            const std::size_t size = how_ == How::lookFirst ? std::min<std::size_t>(text.size(), PIPE_BUF) : text.size();
            const ssize_t n = how_ == How::send ? ::send(fd_, text.data(), size, MSG_DONTWAIT) : ::write(fd_, text.data(), size);
            if (n > 0) {
                text.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (full && how_ != How::asItStands && !exitBegun() && roomFor(fd_)) {
                continue;
            }
            if (!full) {
                // A write that takes nothing of what it is given says, as a
                // full disk does, that there is no room for it.
                noteWriteError(written_, n < 0 ? errno : ENOSPC);
            }
            return;  // failed, gone, or the process is ending with no room left
        }
    }

private:
    enum class How { asItStands, nonblocking, send, lookFirst };
    int fd_;
    int written_;  // the descriptor the text was given for
    How how_ = How::asItStands;
};

}  // namespace

void writeOutput(int fd, std::string_view text) {
    if (!text.empty()) {
        Destination(fd).write(text);
    }
}

int firstWriteError(int fd) {
    return fd == STDOUT_FILENO || fd == STDERR_FILENO ? ProcessExit::state().writeErrors[fd - STDOUT_FILENO].load() : 0;
}

void endOutputWaits() {
    auto& exit = ProcessExit::shared();
    if (exit.begun.exchange(true)) {
        return;
    }
    // Never read, the event stays readable: every wait from now on ends at
    // once. Its count cannot overflow from one write; a write that fails
    // leaves the waits to end with room, as a write's always did.
    if (const int event = exit.event.load(); event >= 0 && ::eventfd_write(event, 1) != 0) {
        return;
    }
}

}  // namespace platform
