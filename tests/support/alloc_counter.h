#pragma once

#include <cstddef>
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

// While it lives, every global operator new on the calling thread for
// `bytes` or more fails as an exhausted heap makes it fail (std::bad_alloc,
// or nullptr for the nothrow forms). Smaller allocations go on.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t bytes);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

private:
    std::size_t saved_;
};

}  // namespace zov::test
