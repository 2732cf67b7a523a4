#pragma once

#include <cstdint>

namespace zov::test {

// Number of global operator new calls the calling thread has made so far.
std::uint64_t allocationsOnThisThread();

// Counts the calling thread's allocations from construction on.
class AllocationCounter {
public:
    AllocationCounter() : start_(allocationsOnThisThread()) {}
    std::uint64_t count() const { return allocationsOnThisThread() - start_; }

private:
    std::uint64_t start_;
};

}  // namespace zov::test
