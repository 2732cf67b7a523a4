/*
 * Builds timers and hands them to a run loop, which calls fire() when they are due and drops those
 * whose valid flag is cleared.
 */
#include "platform/dispatch/timer.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"

#include <algorithm>

namespace platform::dispatch {

namespace {
// Being above zero, it also keeps RunLoop::runDue() from dividing by zero when it skips missed
// ticks.
constexpr std::int64_t kMinimumIntervalNanos = 100'000;  // 0.1 ms
}

Timer::Timer(std::int64_t intervalNanos, bool repeats, Block block)
    : intervalNanos_(std::max(intervalNanos, kMinimumIntervalNanos)),
      repeats_(repeats),
      block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    return scheduledTimer(RunLoop::current(), interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(RunLoop& loop, double interval, bool repeats,
                                             Block block) {
    auto timer = std::make_shared<Timer>(Clock::toNanos(interval), repeats, std::move(block));
    loop.add(timer);
    return timer;
}

// Only clears the flag: the block may be running right now, so its release is left to the loop.
void Timer::invalidate() { valid_.store(false, std::memory_order_release); }

bool Timer::isValid() const { return valid_.load(std::memory_order_acquire); }

void Timer::fire() {
    if (!isValid()) {
        return;
    }
    // Calling an empty std::function would throw; a one-shot timer without a block still ends
    // below.
    if (block_) {
        block_(*this);
    }
    if (!repeats_) {
        invalidate();
    }
}

}  // namespace platform::dispatch
