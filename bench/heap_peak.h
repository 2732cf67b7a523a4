#pragma once

#include <cstddef>

namespace zov::bench {

// The most heap memory that operator new held at once while it lived, above
// what it held when it began. Linking heap_peak.cpp into a program replaces
// the global operator new and delete to keep the count; aligned forms are
// not counted. One thread.
class HeapPeak {
public:
    HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    std::size_t bytes() const;

private:
    std::size_t start_;
};

}  // namespace zov::bench
