/*
 * Runs shell commands and collects their output, quotes paths for them, and feeds a running
 * program's input within a time limit. The feeding alternates poll() and write() on a non-blocking
 * descriptor, and each way out of that loop leads to the line that restores the thread's signal
 * mask.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace zov::test {

ProgramRun runProgram(const std::string& command) {
    ProgramRun run;
    if (std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) {
        // A quote can't be escaped inside single quotes, so each one closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool writeToProgram(int fd, std::string_view text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    // Writes wait for room in poll() alone, within the bound: another
    // thread may take the room that poll() saw.
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        fd = -1;
    }
    while (fd >= 0 && !text.empty()) {
        // Room, or a program that has ended, which makes the write fail.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd room{fd, POLLOUT, 0};
        // A deadline already past gives 0, a poll that returns at once; a negative timeout would
        // wait without end.
        const int ready = ::poll(&room, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            // The signal is taken while still blocked, or restoring the mask would deliver it. If
            // the caller already had it blocked, a pending one is left alone.
            if (errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
                const timespec now{0, 0};
                ::sigtimedwait(&pipeSignal, nullptr, &now);
            }
            break;
        }
        // A pipe may take only part of the text; the rest goes in later rounds under the same
        // deadline.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return text.empty();
}

}  // namespace zov::test
