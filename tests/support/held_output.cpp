#include "tests/support/held_output.h"

#include "tests/support/wait_bounds.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace zov::test {

namespace {

using namespace std::chrono_literals;

constexpr int kRoom = 4096;

std::string said(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The first word of file `path`, or "" where it cannot be read.
std::string firstWordOf(const std::string& path) {
    FILE* const file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return "";
    }
    char word[64] = {};
    const bool read = std::fscanf(file, "%63s", word) == 1;
    std::fclose(file);
    return read ? word : "";
}

// The calls a writer sleeps in while its output takes no more. The C
// library's poll() goes through ppoll where the system has no poll (arm64),
// and through ppoll_time64 where it has neither (riscv32).
bool waitsForRoomIn(long call) {
    switch (call) {
    case SYS_write:
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_ppoll
    case SYS_ppoll:
#endif
#ifdef SYS_ppoll_time64
    case SYS_ppoll_time64:
#endif
        return true;
    default:
        return false;
    }
}

}  // namespace

bool asleepInAWrite(pid_t task) {
    const std::string proc = "/proc/" + std::to_string(task);
    // A number while the task sleeps in that call; "running" while it runs.
    if (const std::string call = firstWordOf(proc + "/syscall"); !call.empty()) {
        char* end = nullptr;
        const long number = std::strtol(call.c_str(), &end, 10);
        return *end == '\0' && end != call.c_str() && waitsForRoomIn(number);
    }
    // Where the call may not be read (a kernel that keeps it to those who
    // may trace the task), a sleep: these writers sleep in nothing else.
    std::string status;
    if (FILE* const file = std::fopen((proc + "/stat").c_str(), "re")) {
        char line[512] = {};
        status = std::fgets(line, sizeof line, file) != nullptr ? line : "";
        std::fclose(file);
    }
    const auto name = status.rfind(')');
    return name != std::string::npos && name + 2 < status.size() && status[name + 2] == 'S';
}

Output::Output(OutputKind kind) {
    int ends[2] = {-1, -1};
    switch (kind) {
    case OutputKind::pipe:
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            failure_ = said("pipe2");
            return;
        }
        read_ = ends[0];
        write_ = ends[1];
        if (::fcntl(write_, F_SETPIPE_SZ, kRoom) < 0) {
            failure_ = said("F_SETPIPE_SZ");
        }
        return;
    case OutputKind::socket:
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            failure_ = said("socketpair");
            return;
        }
        read_ = ends[0];
        write_ = ends[1];
        if (::setsockopt(write_, SOL_SOCKET, SO_SNDBUF, &kRoom, sizeof kRoom) != 0) {
            failure_ = said("SO_SNDBUF");
        }
        return;
    case OutputKind::terminal: {
        read_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[PATH_MAX] = {};
        if (read_ < 0 || ::grantpt(read_) != 0 || ::unlockpt(read_) != 0 || ::ptsname_r(read_, name, sizeof name) != 0) {
            failure_ = said("a pseudo-terminal");
            return;
        }
        write_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios modes{};
        if (write_ < 0 || ::tcgetattr(write_, &modes) != 0) {
            failure_ = said(name);
            return;
        }
        ::cfmakeraw(&modes);
        if (::tcsetattr(write_, TCSANOW, &modes) != 0) {
            failure_ = said("raw terminal");
        }
        return;
    }
    }
}

Output::~Output() {
    closeWriteEnd();
    if (read_ >= 0) {
        ::close(read_);
    }
}

void Output::closeWriteEnd() {
    if (write_ >= 0) {
        ::close(write_);
        write_ = -1;
    }
}

int answerWithin(pid_t pid, std::chrono::milliseconds bound) {
    int status = 0;
    pid_t ended = 0;
    const auto until = std::chrono::steady_clock::now() + bound;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

testing::AssertionResult heldThenAnswers(const HeldOutput& held, const std::function<int()>& then, int expected) {
    Output output(held.kind);
    if (!output.failure().empty()) {
        return testing::AssertionFailure() << output.failure();
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        return testing::AssertionFailure() << said("fork");
    }
    if (pid == 0) {
        if (::dup2(output.writeEnd(), held.fd) != held.fd) {
            ::_exit(125);
        }
        held.prepare();
        static std::atomic<long long> begun{0}, done{0};
        static std::atomic<pid_t> writer{0};
        std::thread([write = held.write] {
            writer = ::gettid();
            for (long long n = 0;; ++n) {
                ++begun;
                write(n);
                ++done;
            }
        }).detach();
        // Held: a write has begun that does not end, its thread asleep in
        // it or in its wait for room. That the output says it is full is
        // not enough: a pipe of a page says so from its first line on,
        // while that page takes more, and a thread that a busy machine
        // stops then, or as it begins to wait, is not held yet.
        const auto looked = [&] { return std::tuple(asleepInAWrite(writer), begun.load(), done.load()); };
        for (auto before = looked();;) {
            std::this_thread::sleep_for(5ms);
            const auto now = looked();
            if (now == before && std::get<0>(now) && std::get<1>(now) != std::get<2>(now)) {
                break;
            }
            before = now;
        }
        // Ended as _exit() ends a process, without the flush of the C
        // library's streams that ThreadSanitizer's _exit() adds, which
        // would wait for the thread held in one.
        ::syscall(SYS_exit_group, then());
        ::_exit(125);
    }
    const int answer = answerWithin(pid, patience());
    if (answer != expected) {
        return testing::AssertionFailure() << (answer < 0 ? "it did not end, or ended by a signal"
                                                          : "it answered " + std::to_string(answer));
    }
    return testing::AssertionSuccess();
}

}  // namespace zov::test
