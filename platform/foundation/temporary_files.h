#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace platform::foundation {

// Files that are written under a temporary name beside their destination and
// renamed into place once they are whole. Should the process be ended by
// SIGTERM, SIGINT or SIGHUP while one is still being written, it is removed
// first, so the destination keeps what it held and nothing is left behind;
// this holds once the process has called removeTemporaryFilesOnTermination().
// Up to maxTemporaryFiles paths of up to maxTemporaryPathLength bytes are
// held at a time; one beyond that is written alike but left by a signal.
// Any thread; never from a signal handler.
inline constexpr int maxTemporaryFiles = 64;
inline constexpr int maxTemporaryPathLength = 4095;
// Holds the file open at `fd`, whose name is `path`. A signal removes
// `path` only while it is still that file: in a folder others may write,
// one of them may have put another file there meanwhile, the person's too.
// With `last`, after every other file held: a record of the files' steps,
// which a second signal in the midst of the removals must not leave them
// without. Gives the number to forget the file by, or -1 where it is not
// held.
int addTemporaryFile(const std::string& path, int fd, bool last = false);
// The file has been renamed into place or removed. -1 does nothing.
void forgetTemporaryFile(int file);

// A file held for removal by a termination signal, forgotten when this
// goes unless forgotten before.
class HeldTemporaryFile {
public:
    HeldTemporaryFile() = default;
    explicit HeldTemporaryFile(int number) : number_(number) {}
    ~HeldTemporaryFile() { forget(); }
    HeldTemporaryFile(HeldTemporaryFile&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
    HeldTemporaryFile& operator=(HeldTemporaryFile&& other) noexcept {
        if (this != &other) {
            forget();
            number_ = std::exchange(other.number_, -1);
        }
        return *this;
    }
    HeldTemporaryFile(const HeldTemporaryFile&) = delete;
    HeldTemporaryFile& operator=(const HeldTemporaryFile&) = delete;

    void forget() { forgetTemporaryFile(std::exchange(number_, -1)); }

private:
    int number_ = -1;
};

// While one lives, a termination signal waits before it removes the
// temporary files and ends the process: for what a signal must not cut in
// two, a file made and then held (see makeTemporaryFile()), an old file
// moved aside for a new one to take its name. On its thread the three
// signals are held back until it goes; a handler on another thread (a
// signal sent to the process goes to any of its threads) waits until none
// lives, a few seconds at most (a file system that answers no more). What
// is done meanwhile must not wait for another thread, which may be in the
// handler, nor allocate (the interrupted thread may hold the allocator's
// lock). Once the process is being ended it is false, and nothing should
// begin under it.
class TerminationHeld {
public:
    TerminationHeld();
    ~TerminationHeld();
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;

    explicit operator bool() const { return begun_; }

private:
    sigset_t before_{};
    bool blocked_ = false;
    bool begun_ = false;
};

// Makes a new file with `make`, which makes it where nothing stands (say,
// openat() with O_CREAT | O_EXCL) and gives its descriptor, or -1 with
// errno set where it made none; and holds it under `path`, as
// addTemporaryFile() does, before a termination signal can end the process
// (see TerminationHeld): no signal leaves it behind. The descriptor,
// with `made` its status and `held` its hold (empty, and `made` all zeros,
// where its status could not be had; empty where no more files are held);
// -1 with errno set where `make` made none, or the process is being ended
// (EINTR).
int makeTemporaryFile(const std::string& path, const std::function<int()>& make, struct stat& made,
                      HeldTemporaryFile& held);

// Call early in main(). Installs a handler for SIGTERM, SIGINT and SIGHUP
// (a closed terminal) that removes the temporary files and ends the process
// by that signal. SIGXFSZ (a write past the file-size limit) and SIGPIPE (a
// write into a pipe no one reads any more) would end the process in the
// middle of a write and leave its file behind: they are caught and do
// nothing, so the write fails with EFBIG or EPIPE, as on a full disk, and
// its writer removes the file. It starts no thread, blocks no signal (but
// while a TerminationHeld lives) and ignores none,
// so programs the process starts get the signals as usual. A signal the
// process was started to ignore stays ignored.
void removeTemporaryFilesOnTermination();

}  // namespace platform::foundation
