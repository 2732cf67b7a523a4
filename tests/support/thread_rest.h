#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>

namespace zov::test {

// How often each thread of the process `pid` has been switched out so far
// (it went to sleep, or another took its turn), by its task id, as
// /proc/PID/task/TID/status counts them.
std::map<pid_t, std::int64_t> contextSwitches(pid_t pid);

// The threads of the process `pid`, but those of `leftOut`, until they are at
// rest: looks window after window of `window`, for at most `bound`, until
// one in which no such thread ran at all (each slept through it, and
// nothing woke it). What each was switched in the last window: empty once
// one was quiet, else the threads that woke and how often, for the message.
// A quiet window is all a test can wait for: a thread that sleeps until it is
// given work never has one where nothing is given, however busy the machine.
std::map<pid_t, std::int64_t> wakeupsUntilAtRest(pid_t pid, const std::set<pid_t>& leftOut,
                                                 std::chrono::milliseconds window, std::chrono::milliseconds bound);

}  // namespace zov::test
