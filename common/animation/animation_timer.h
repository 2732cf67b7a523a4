#pragma once

#include <cassert>
#include <functional>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace zov {

// The repeating timer of one animation object (animator, stack, chain,
// sequencer, impulse). It ticks on the run loop of the thread that started
// it, and its tick holds the owner strongly: a running animation stays alive
// without any other owner until stop() lets go of it. Main thread (the
// starting thread) only.
class AnimationTimer {
public:
    AnimationTimer() = default;
    ~AnimationTimer();
    AnimationTimer(const AnimationTimer&) = delete;
    AnimationTimer& operator=(const AnimationTimer&) = delete;

    // Calls `(owner.*tick)()` every `intervalSeconds` on the calling thread's
    // run loop. A timer that is already running is stopped first, so an
    // object never ticks twice per period. The owner must be held by a
    // std::shared_ptr; one that is not cannot be kept alive and is not started.
    template <class Owner, class Object>
    void start(double intervalSeconds, Owner& owner, void (Object::*tick)()) {
        auto self = owner.weak_from_this().lock();
        assert(self && "an animation runs on its timer only when a shared_ptr owns it");
        if (!self) {
            return;
        }
        schedule(intervalSeconds, [self = std::move(self), tick] { ((*self).*tick)(); });
    }

    // Invalidates the timer; its tick, and the owner it holds, are released
    // on the run loop's next pass. Callable from inside the tick.
    void stop();

    bool isRunning() const { return timer_ != nullptr; }

private:
    void schedule(double intervalSeconds, std::function<void()> tick);

    std::shared_ptr<platform::dispatch::Timer> timer_;
};

}  // namespace zov
