/*
 * Replaces the program's global operator new and delete so that tests can count allocations and
 * make chosen ones fail. The operators go through shared helpers, which read counters and limits
 * kept per thread, so a guard on one thread leaves the others alone. A guard object sets its limit
 * when built and puts the earlier value back when destroyed, so guards of one kind must end in the
 * reverse order of their start.
 */
#include "tests/support/alloc_counter.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t allocations = 0;
thread_local std::size_t failingFrom = SIZE_MAX;
// The count of allocations at which one fails; none while UINT64_MAX.
thread_local std::uint64_t failingAt = UINT64_MAX;
// No budget while negative; the bytes of the blocks taken under it.
thread_local std::int64_t budget = -1;
thread_local std::int64_t taken = 0;

// The block, counted against the budget; null (and given back) beyond it.
void* withinBudget(void* p) noexcept {
    if (p == nullptr || budget < 0) {
        return p;
    }
    // The usable size, not the size asked for, is counted: giveBack() can read the same number
    // from the pointer alone, so taking and freeing a block cancel out.
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    if (taken + size > budget) {
        std::free(p);
        return nullptr;
    }
    taken += size;
    return p;
}

void giveBack(void* p) noexcept {
    if (p != nullptr && budget >= 0) {
        taken -= static_cast<std::int64_t>(malloc_usable_size(p));
    }
    std::free(p);
}

void* allocate(std::size_t size) {
    // The count goes up before the checks, so failed requests are counted too.
    if (++allocations == failingAt || size >= failingFrom) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like an exhausted heap, so an empty request
    // takes one byte.
    if (void* p = withinBudget(std::malloc(size == 0 ? 1 : size))) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (++allocations == failingAt || size >= failingFrom) {
        throw std::bad_alloc();
    }
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 163 / 64
    // * 64 = 128.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = withinBudget(std::aligned_alloc(align, rounded == 0 ? align : rounded))) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

namespace zov::test {
std::uint64_t allocationsOnThisThread() { return allocations; }

FailingAllocations::FailingAllocations(std::size_t bytes) : saved_(failingFrom) { failingFrom = bytes; }
FailingAllocations::~FailingAllocations() { failingFrom = saved_; }

// allocate() counts before it compares, hence the + 1: after 10 allocations, an nth of 0 gives 11,
// the very next one.
FailingAllocation::FailingAllocation(std::uint64_t nth) : failing_(allocations + nth + 1), saved_(failingAt) {
    failingAt = failing_;
}
FailingAllocation::~FailingAllocation() { failingAt = saved_; }
bool FailingAllocation::met() const { return allocations >= failing_; }

HeapBudget::HeapBudget(std::size_t bytes) : savedBudget_(budget), savedTaken_(taken) {
    budget = static_cast<std::int64_t>(bytes);
    taken = 0;
}
HeapBudget::~HeapBudget() {
    budget = savedBudget_;
    taken = savedTaken_;
}
}  // namespace zov::test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms may let no exception out, so the failure becomes a null pointer here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
// free() takes blocks from malloc and aligned_alloc alike, so the sized and aligned forms need
// nothing more than this one.
void operator delete(void* p) noexcept { giveBack(p); }
void operator delete[](void* p) noexcept { giveBack(p); }
void operator delete(void* p, std::size_t) noexcept { giveBack(p); }
void operator delete[](void* p, std::size_t) noexcept { giveBack(p); }
void operator delete(void* p, std::align_val_t) noexcept { giveBack(p); }
void operator delete[](void* p, std::align_val_t) noexcept { giveBack(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { giveBack(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { giveBack(p); }
