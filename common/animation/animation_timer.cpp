/*
 * Holds at most one repeating run-loop timer: schedule() stops the previous one first, and stop(),
 * also called on destruction, does nothing when none is held.
 */
#include "common/animation/animation_timer.h"

#include "platform/dispatch/timer.h"

namespace zov {

AnimationTimer::~AnimationTimer() { stop(); }

void AnimationTimer::schedule(double intervalSeconds, std::function<void()> tick) {
    stop();
    timer_ = platform::dispatch::Timer::scheduledTimer(
        intervalSeconds, true, [tick = std::move(tick)](platform::dispatch::Timer&) { tick(); });
}

void AnimationTimer::stop() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

}  // namespace zov
