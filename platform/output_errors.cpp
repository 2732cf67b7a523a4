#include "platform/output_errors.h"

#include "platform/output_write.h"

#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// A reader that went away and a descriptor the program closed are no one's
// to be told of (see firstWriteError()).
bool worthSaying(int error) { return error != 0 && error != EPIPE && error != ECONNRESET && error != EBADF; }

// What became of the C library's stream of standard output once it is
// flushed: 0 where all went out, the error where the flush failed, and -1
// where a write through it failed before, for a reason no longer known.
// A stream whose lock another thread holds (one held in a write to a
// reader that reads no more) is left to the C library's own flush, after
// this: the exit would otherwise wait for that thread.
int standardOutputStreamError() {
    if (::ftrylockfile(stdout) != 0) {
        return 0;
    }
    const bool failedBefore = ::ferror_unlocked(stdout) != 0;
    errno = 0;
    const bool flushed = ::fflush_unlocked(stdout) == 0;
    const int error = errno;
    ::funlockfile(stdout);
    if (!flushed) {
        return error != 0 ? error : -1;
    }
    return failedBefore ? -1 : 0;
}

void sayOutputErrors(int status, void*) {
    // Said without waiting for a standard error that no one reads.
    endOutputWaits();
    int output = firstWriteError(STDOUT_FILENO);
    if (const int stream = standardOutputStreamError(); output == 0 && worthSaying(stream)) {
        output = stream;
    }
    if (output != 0) {
        std::string line = std::string(program_invocation_short_name) + ": write error on standard output";
        if (output > 0) {
            line += std::string(": ") + std::strerror(output);
        }
        writeOutput(STDERR_FILENO, line + "\n");
    }
    // Ended as the shell's tools end so: the handlers registered before
    // this one (the C library's, the sanitizers') are left out with the
    // flush of the C library's other streams, which nothing of the
    // product's leaves unflushed by now.
    if (status == 0 && (output != 0 || firstWriteError(STDERR_FILENO) != 0)) {
        ::_exit(EXIT_FAILURE);
    }
}

// A child forked from the process starts with none of its parent's
// failures: the stream's, whose error it inherits, are the parent's to say,
// as the line sink's are (see firstWriteError()). Only the child's one
// thread runs here, and the C library has made the stream's lock anew.
void inForkedChild() { ::clearerr_unlocked(stdout); }

void registerTheReport() {
    static constinit std::atomic<bool> registered{false};
    if (registered.exchange(true)) {
        return;
    }
    if (::on_exit(&sayOutputErrors, nullptr) != 0) {
        return;  // no room for it: the process ends as it did before
    }
    if (::pthread_atfork(nullptr, nullptr, &inForkedChild) != 0) {
        // No memory left for it: a child whose parent failed to write
        // through the stream would say so again at its own end.
    }
}

// Asked for by the program's first code, before this library initialises.
constinit std::atomic<bool> asked{false};
constinit std::atomic<bool> initialised{false};

const bool reportedAtExit = [] {
    initialised = true;
    if (asked.load()) {
        registerTheReport();
    }
    return true;
}();

}  // namespace

void reportOutputErrorsAtExit() {
    asked = true;
    if (initialised.load()) {
        registerTheReport();
    }
}

}  // namespace platform
