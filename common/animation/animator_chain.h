#pragma once

#include "common/animation/animation_timer.h"
#include "common/animation/animator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zov {

// Plays a list of animators one after another from one timer of its own.
//
// Synchronous (the default): each tick advances the current animator by one
// frame and moves on once it reports finished, so an animator of n frames
// holds the chain for n + 1 ticks. Asynchronous (`async`): each tick starts
// the current animator on its own timer and moves on at once, so the
// animators start one chain interval apart and then run side by side.
//
// Backwards (setBackwards(true)) the chain plays down to index 1 and ends when
// a step reaches index 0; the animator at index 0 plays only when the chain
// already stands there as a tick begins. `onFinished` comes before the timer
// stops, so getCurrentIndex() inside it still reports the index after the
// last step. Main thread (the thread that called start()) only; hold chains
// in a std::shared_ptr (create()).
class AnimatorChain : public std::enable_shared_from_this<AnimatorChain> {
public:
    using AnimatorCallback =
        std::function<void(AnimatorChain& chain, const std::shared_ptr<Animator>& animator)>;
    using ChainCallback = std::function<void(AnimatorChain& chain)>;

    static constexpr float kDefaultInterval = 0.005f;

    static std::shared_ptr<AnimatorChain> create();

    AnimatorChain() = default;
    virtual ~AnimatorChain() = default;
    AnimatorChain(const AnimatorChain&) = delete;
    AnimatorChain& operator=(const AnimatorChain&) = delete;

    // Appends an animator (null is ignored); the same one may stand twice.
    virtual void add(std::shared_ptr<Animator> item);
    // Removes the first entry that is this same animator; null, or an
    // animator not in the chain, changes nothing. The index is not adjusted.
    virtual void remove(const std::shared_ptr<Animator>& item);
    // Stops the chain, then empties it.
    virtual void removeAll();

    virtual std::int64_t getCount() const;
    virtual std::int64_t getCurrentIndex() const;
    // The animator at the current index; null when the index is outside the list.
    virtual std::shared_ptr<Animator> getCurrentItem() const;

    // Starts ticking every `interval` seconds on the calling thread's run
    // loop from the index where the chain stands (0 after every stop),
    // replacing a timer that is already running.
    virtual void start();
    // Stops the timer and returns to index 0; animators started in the
    // asynchronous mode keep running.
    virtual void stop();
    // True plays backwards, false forwards; the index stays where it is.
    virtual void setBackwards(bool direction);
    // One tick.
    virtual void animate();

    bool isTimerRunning() const { return _timer.isRunning(); }

    float interval = kDefaultInterval;  // seconds, read by start()
    bool async = false;
    AnimatorCallback onAnimation;  // every tick, with the animator it is about to drive
    ChainCallback onFinished;      // once the chain has run past its end

private:
    void reset();

    AnimationTimer _timer;
    std::vector<std::shared_ptr<Animator>> _animators;
    std::int64_t _currentIndex = 0;
    std::int64_t _direction = 1;  // +1 forwards, -1 backwards
};

}  // namespace zov
