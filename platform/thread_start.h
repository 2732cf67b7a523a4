#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

// Starting the threads of the platform and of what runs on it. The system
// may make no thread: a limit on the user's processes and threads
// (ulimit -u), a pids cgroup that is full, or an address space too tight
// for another stack. What wanted the thread then fails what it was doing,
// says so in a line, and stays usable; nothing ends the process for it.

// A thread running `body`, or none, with the system's reason in `why`,
// where the system makes none (nothing is printed or counted: the caller
// may do without one). Any thread but a render thread.
template <typename Body>
std::optional<std::thread> tryStartThread(Body&& body, std::error_code& why) {
    try {
        return std::thread(std::forward<Body>(body));
    } catch (const std::system_error& refused) {
        why = refused.code();
        return std::nullopt;
    }
}

// Whether the system makes a thread for this process now, with its reason
// in `why` where it does not: a thread that does nothing is started and
// joined. For a library that takes a refused thread for one running.
inline bool aThreadStarts(std::error_code& why) {
    std::optional<std::thread> probe = tryStartThread([] {}, why);
    if (!probe) {
        return false;
    }
    probe->join();
    return true;
}

// Says that `who` could not start a thread it needed: prints "<who>: a
// thread cannot be started: <reason>." and counts the refusal.
void reportRefusedThread(std::string_view who, const std::error_code& why);

// How many threads that were needed the system has refused this process
// (see reportRefusedThread()): a program can tell at its end that some of
// its work could not be done.
std::uint64_t refusedThreadStarts();

// tryStartThread(), with a refusal reported for `who`.
template <typename Body>
std::optional<std::thread> startThread(std::string_view who, Body&& body) {
    std::error_code why;
    auto thread = tryStartThread(std::forward<Body>(body), why);
    if (!thread) {
        reportRefusedThread(who, why);
    }
    return thread;
}

}  // namespace platform
