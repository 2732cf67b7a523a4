#pragma once

#include "common/animation/animation_timer.h"
#include "common/animation/animator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zov {

// Drives several set-up animators in parallel from one timer: each tick
// advances every animator that has not finished (in order of addition),
// drops each one as it finishes, and the first tick that finds nothing to
// advance raises `onFinished` and stops the stack. The animators are not
// started themselves. Main thread (the thread that called start()) only;
// hold stacks in a std::shared_ptr (create()).
class AnimatorStack : public std::enable_shared_from_this<AnimatorStack> {
public:
    using AnimatorCallback =
        std::function<void(AnimatorStack& stack, const std::shared_ptr<Animator>& animator)>;
    using StackCallback = std::function<void(AnimatorStack& stack)>;

    static constexpr float kDefaultInterval = 0.005f;

    static std::shared_ptr<AnimatorStack> create();

    AnimatorStack() = default;
    virtual ~AnimatorStack() = default;
    AnimatorStack(const AnimatorStack&) = delete;
    AnimatorStack& operator=(const AnimatorStack&) = delete;

    // Appends an animator (null is ignored). The same animator may be added
    // twice; it is then advanced twice per tick.
    virtual void add(std::shared_ptr<Animator> item);
    virtual std::int64_t getCount() const;
    virtual std::vector<std::shared_ptr<Animator>> getItems() const;

    // Starts ticking every `interval` seconds on the calling thread's run
    // loop, replacing a timer that is already running.
    virtual void start();
    // Same as reset().
    virtual void stop();
    // One tick.
    virtual void animate();
    // Stops the timer and empties the list, raising nothing.
    virtual void reset();

    bool isTimerRunning() const { return _timer.isRunning(); }

    float interval = kDefaultInterval;  // seconds, read by start()
    AnimatorCallback onAnimation;       // before the stack advances an animator
    StackCallback onFinished;           // the first tick that advanced nothing
    AnimatorCallback onRemovedItem;     // after a finished animator was dropped

private:
    AnimationTimer _timer;
    std::vector<std::shared_ptr<Animator>> _animators;
};

}  // namespace zov
