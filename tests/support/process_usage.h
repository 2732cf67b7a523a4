#pragma once

#include <sys/types.h>

#include <cstddef>
#include <set>

namespace zov::test {

// What this process holds, as /proc/self says: for tests that a thing let
// go of gives back what it took. The memory is read once the allocator has
// handed back what it keeps of freed memory (under the address sanitizer
// its quarantine of freed blocks too), so that it says what is still in use,
// and after the threads are counted, so that what a thread the count no
// longer holds freed before it ended is counted as freed.
struct ProcessUsage {
    long threads = 0;
    long descriptors = 0;
    std::size_t residentBytes = 0;
    // What the allocator has handed out and not had back, in every thread's
    // arena: for tests that memory is let go of. The resident size may keep
    // what was freed, where the C library's allocator holds on to the top of
    // a thread's arena (malloc_trim gives back only the main arena's).
    std::size_t allocatedBytes = 0;
};

ProcessUsage processUsage();

// The ids of this process's threads: for tests that wait until the threads
// a thing started have ended. A count that is back to what it was can still
// hold one of them, where a thread that was there before ended meanwhile (a
// thread just joined is still counted for a moment).
std::set<pid_t> threadIds();

}  // namespace zov::test
