#pragma once

#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zov::test {

// Animation tests run their timers on the main run loop under a manual clock:
// ticks(n, interval) moves the clock by exactly n periods, so a timer of that
// interval fires exactly n times.
class ManualRunLoopTest : public testing::Test {
public:
    // Timer intervals are floats widened to double, as the objects widen
    // them; the clock moves by whole timer periods.
    static void ticks(std::int64_t count, float interval) {
        const std::int64_t period = platform::dispatch::Clock::toNanos(static_cast<double>(interval));
        platform::dispatch::RunLoop::main().run(static_cast<double>(count * period) * 1e-9);
    }

    // Lets the run loop release what invalidated timers still hold.
    static void settle() { platform::dispatch::RunLoop::main().runUntilIdle(); }

protected:
    void SetUp() override { platform::dispatch::RunLoop::main().reset(); }
    void TearDown() override { platform::dispatch::RunLoop::main().reset(); }

private:
    platform::dispatch::ManualClockScope clock_;
};

}  // namespace zov::test
