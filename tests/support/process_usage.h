#pragma once

#include <cstddef>

namespace zov::test {

// What this process holds, as /proc/self says: for tests that a thing let
// go of gives back what it took. The memory is read once the allocator has
// handed back what it keeps of freed memory (under the address sanitizer
// its quarantine of freed blocks too), so that it says what is still in use.
struct ProcessUsage {
    long threads = 0;
    long descriptors = 0;
    std::size_t residentBytes = 0;
};

ProcessUsage processUsage();

}  // namespace zov::test
