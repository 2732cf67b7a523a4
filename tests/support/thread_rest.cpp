/*
 * Judges whether a process's threads are idle by comparing the kernel's context switch counts from
 * one time window to the next.
 */
#include "tests/support/thread_rest.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zov::test {

std::map<pid_t, std::int64_t> contextSwitches(pid_t pid) {
    namespace fs = std::filesystem;
    std::map<pid_t, std::int64_t> switches;
    std::error_code ec;
    // With the error code, a process whose folder cannot be opened gives an empty map instead of
    // an exception.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        std::int64_t count = 0;
        bool read = false;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
                // Both counters are summed: 12 voluntary and 3 nonvoluntary switches give 15.
                count += std::stoll(line.substr(line.find(':') + 1));
                read = true;
            }
        }
        // A thread that ended between the listing and the look is no more.
        if (read) {
            switches[static_cast<pid_t>(std::stol(task.path().filename().string()))] = count;
        }
    }
    return switches;
}

std::map<pid_t, std::int64_t> wakeupsUntilAtRest(pid_t pid, const std::set<pid_t>& leftOut,
                                                 std::chrono::milliseconds window, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    std::map<pid_t, std::int64_t> before = contextSwitches(pid);
    for (;;) {
        std::this_thread::sleep_for(window);
        const std::map<pid_t, std::int64_t> after = contextSwitches(pid);
        std::map<pid_t, std::int64_t> woke;
        for (const auto& [tid, count] : after) {
            // A thread that came meanwhile ran: all its switches count.
            const auto was = before.find(tid);
            // A thread going from 40 to 43 moved 3; a new one with 5 moved 5, and is reported even
            // at 0.
            const std::int64_t moved = count - (was == before.end() ? 0 : was->second);
            if (!leftOut.contains(tid) && (moved > 0 || was == before.end())) {
                woke[tid] = moved;
            }
        }
        // The bound is checked only after a full window, so at least one is watched, and the wait
        // may pass the bound by about a window.
        if (woke.empty() || std::chrono::steady_clock::now() >= end) {
            return woke;
        }
        // The next window is measured from this look, so earlier activity does not count against
        // it.
        before = after;
    }
}

}  // namespace zov::test
