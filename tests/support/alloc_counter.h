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

// While it lives, the `nth` global operator new on the calling thread since
// it began (0 for the first) fails as an exhausted heap makes it fail
// (std::bad_alloc, or nullptr for the nothrow forms); the others go on. A
// sweep over n meets every allocation of what it runs, one at a time, also
// those a budget (below) never meets: the ones made after what came before
// was given back.
class FailingAllocation {
public:
    explicit FailingAllocation(std::uint64_t nth);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Whether the allocation that fails was asked for: where it was not,
    // what ran made fewer allocations than n + 1.
    bool met() const;

private:
    std::uint64_t failing_;
    std::uint64_t saved_;
};

// While it lives, every global operator new on the calling thread fails as
// an exhausted heap makes it fail once the blocks handed out on this thread
// since it began, less those given back, would come to more than `bytes`:
// as in a process under a limit on its memory, what is given back makes room
// again. Blocks given back that were handed out before count as room too.
class HeapBudget {
public:
    explicit HeapBudget(std::size_t bytes);
    ~HeapBudget();
    HeapBudget(const HeapBudget&) = delete;
    HeapBudget& operator=(const HeapBudget&) = delete;

private:
    std::int64_t savedBudget_;
    std::int64_t savedTaken_;
};

}  // namespace zov::test
