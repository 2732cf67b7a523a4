/*
 * Replaces the global operator new and delete so that heap use is counted without touching the
 * measured code. The throwing and nothrow forms share take, and every delete ends in release. Both
 * update one pair of plain counters, so HeapPeak spans must not overlap.
 */
#include "bench/heap_peak.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// The bytes the allocator handed out, as it counts them.
std::size_t live = 0;
std::size_t peak = 0;

// A block of at least `size` bytes, counted; null when the heap has none.
void* take(std::size_t size) noexcept {
    // malloc(0) may return null, which would pass for an exhausted heap.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        live += malloc_usable_size(p);
        peak = live > peak ? live : peak;
    }
    return p;
}

void* takeOrThrow(std::size_t size) {
    if (void* p = take(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void release(void* p) noexcept {
    if (p != nullptr) {
        // Must be read before the free; the same measure as in take, so live balances.
        live -= malloc_usable_size(p);
        std::free(p);
    }
}

}  // namespace

namespace zov::bench {

// With live going 1000, 1500, 1200 afterwards, bytes() gives 500.
HeapPeak::HeapPeak() : start_(live) { peak = live; }

std::size_t HeapPeak::bytes() const { return peak - start_; }

}  // namespace zov::bench

void* operator new(std::size_t size) { return takeOrThrow(size); }
void* operator new[](std::size_t size) { return takeOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
