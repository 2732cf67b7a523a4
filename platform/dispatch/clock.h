#pragma once

#include <cstdint>

namespace platform::dispatch {

// The time base of run-loop timers and delayed work, in nanoseconds since an
// arbitrary origin. It follows the monotonic system clock by default; tests
// switch to a manual clock that only moves when they advance it, so timer
// ticks can be counted exactly.
class Clock {
public:
    static std::int64_t nowNanos();
    static double now() { return static_cast<double>(nowNanos()) * 1e-9; }

    static void useManual(std::int64_t startNanos = 0);
    static void useReal();
    static bool isManual();

    // Manual clock only; ignored while the real clock runs.
    static void setManualNanos(std::int64_t nanos);
    static void advance(double seconds);

    static std::int64_t toNanos(double seconds);
};

// Switches to the manual clock for one scope (a test) and back afterwards.
class ManualClockScope {
public:
    explicit ManualClockScope(std::int64_t startNanos = 0) { Clock::useManual(startNanos); }
    ~ManualClockScope() { Clock::useReal(); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
};

}  // namespace platform::dispatch
