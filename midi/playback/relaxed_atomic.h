#pragma once

#include <atomic>

namespace zov {

// A value that its owner writes under a lock of its own, one thread at a
// time, and that any thread may read without that lock: a relaxed atomic
// that reads and assigns as the plain value it stands for. A reader sees
// each value whole, though not necessarily together with the owner's other
// values.
template <typename T>
class RelaxedAtomic {
public:
    constexpr RelaxedAtomic(T value = T{}) noexcept : value_(value) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

    operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
    RelaxedAtomic& operator=(T value) noexcept {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    // A read and a write, not one step: for the writer holding the lock.
    RelaxedAtomic& operator+=(T delta) noexcept { return *this = *this + delta; }

private:
    std::atomic<T> value_;
};

}  // namespace zov
