/*
 * Gives the time from the steady clock or, while a process-wide flag is set, from a stored count
 * that moves only when told to. Both are atomics shared by all threads.
 */
#include "platform/dispatch/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace platform::dispatch {

namespace {
std::atomic<bool> manual{false};
std::atomic<std::int64_t> manualNow{0};
}  // namespace

std::int64_t Clock::nowNanos() {
    if (manual.load(std::memory_order_acquire)) {
        return manualNow.load(std::memory_order_acquire);
    }
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

void Clock::useManual(std::int64_t startNanos) {
    // Stored before the flag: a reader that sees the flag set then also sees this start, not an
    // older count.
    manualNow.store(startNanos, std::memory_order_release);
    manual.store(true, std::memory_order_release);
}

void Clock::useReal() { manual.store(false, std::memory_order_release); }

bool Clock::isManual() { return manual.load(std::memory_order_acquire); }

void Clock::setManualNanos(std::int64_t nanos) {
    if (isManual()) {
        manualNow.store(nanos, std::memory_order_release);
    }
}

// One atomic addition, so advances made by several threads at once all count; advance(0.5) adds
// 500,000,000.
void Clock::advance(double seconds) {
    if (isManual()) {
        manualNow.fetch_add(toNanos(seconds), std::memory_order_acq_rel);
    }
}

std::int64_t Clock::toNanos(double seconds) {
    // Saturate: a NaN or an absurd interval must not become undefined behaviour.
    if (!(seconds == seconds)) {
        return 0;
    }
    // Below the 64-bit maximum of about 9.22e18, so the conversions below stay in range;
    // infinities end at these limits too.
    constexpr double limit = 9.0e18;
    const double nanos = seconds * 1e9;
    if (nanos >= limit) {
        return static_cast<std::int64_t>(limit);
    }
    if (nanos <= -limit) {
        return -static_cast<std::int64_t>(limit);
    }
    // Nearest, not truncated: 1.6e-9 seconds gives 2.
    return std::llround(nanos);
}

}  // namespace platform::dispatch
