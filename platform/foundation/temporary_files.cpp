#include "platform/foundation/temporary_files.h"

#include <csignal>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace platform::foundation {

namespace {

std::mutex& filesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: the signal's thread may look at it while the process ends.
std::set<std::string>& files() {
    static auto* const paths = new std::set<std::string>();
    return *paths;
}

// SIGTERM and SIGINT, but for one the process was started to ignore (as a
// shell starts a job in the background): that one stays ignored.
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

// On a thread of its own rather than in a signal handler: it may take the
// lock that writers hold, and nothing it does has to be async-signal-safe.
[[noreturn]] void waitForTermination(sigset_t set) {
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {
    }
    {
        std::lock_guard lock(filesMutex());
        for (const auto& path : files()) {
            ::unlink(path.c_str());
        }
    }
    // Ends as the signal would have ended it, so the parent sees which one.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace

void addTemporaryFile(const std::string& path) {
    std::lock_guard lock(filesMutex());
    files().insert(path);
}

void forgetTemporaryFile(const std::string& path) {
    std::lock_guard lock(filesMutex());
    files().erase(path);
}

void removeTemporaryFilesOnTermination() {
    static std::once_flag once;
    std::call_once(once, [] {
        const sigset_t set = terminationSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(waitForTermination, set).detach();
    });
}

}  // namespace platform::foundation
