#pragma once

#include "common/animation/animation_timer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zov {

// A value pushed by a decaying impulse: on every tick the push is multiplied
// by the intensity and then added to the value, so the value moves quickly
// at first and settles; the run ends on the first tick whose push is smaller
// than the threshold (0.001) in magnitude, which makes no step. From a push A
// and an intensity k in (0, 1) the value approaches A k / (1 - k): three
// times A at the default 0.75.
//
// With bounds enabled (setMinMax), a step that reaches either bound
// (inclusive) is taken back and the push changes sign, so the value bounces.
// The value starts from 0 and returns to 0 when the run ends.
//
// Main thread (the thread that called start()) only; hold impulses in a
// std::shared_ptr (create()).
class Impulse : public std::enable_shared_from_this<Impulse> {
public:
    using Callback = std::function<void(Impulse& impulse)>;

    static constexpr float kDefaultInterval = 0.009f;   // seconds
    static constexpr float kDefaultIntensity = 0.75f;
    static constexpr float kThreshold = 0.001f;

    // Not set up: isFinished() is true.
    static std::shared_ptr<Impulse> create();
    // Set up, not started.
    static std::shared_ptr<Impulse> create(std::int64_t frames, float amount,
                                           float interval = kDefaultInterval,
                                           float intensity = kDefaultIntensity);

    Impulse() = default;
    virtual ~Impulse() = default;
    Impulse(const Impulse&) = delete;
    Impulse& operator=(const Impulse&) = delete;

    // Prepares a push of `amount`. `frames` only marks the impulse as set up
    // (negative counts become 0); the threshold alone ends the run. The value
    // is left where it is: an impulse set up again while it runs goes on from
    // its current value.
    virtual void setup(std::int64_t frames, float amount, float interval = kDefaultInterval,
                       float intensity = kDefaultIntensity);
    // Bounds for the bouncing; nothing compares min with max.
    virtual void setMinMax(bool enabled, float min, float max);

    // Starts ticking every interval seconds on the calling thread's run loop,
    // replacing a timer that is already running.
    virtual void start();
    // Stops the timer; frames, step, push and value return to -1, 0, 0, 0.
    virtual void stop();
    // One tick; also callable without the timer.
    virtual void animate();

    // True before the first setup and once the impulse has ended or stopped.
    virtual bool isFinished() const;
    // The starting push of the last setup, also after the run.
    virtual float getSourceValue() const;
    // The animated value.
    float getValue() const { return _value; }
    std::int64_t getStep() const { return _step; }
    bool isTimerRunning() const { return _timer.isRunning(); }

    Callback onAnimation;  // after each step
    Callback onFinished;   // once the push has died out; the value still holds
    Callback onCollision;  // a step hit a bound and was taken back

private:
    void reset();

    AnimationTimer _timer;
    std::int64_t _frames = -1;
    std::int64_t _step = 0;
    float _amount = 0.0f;
    float _value = 0.0f;
    float _source = 0.0f;
    float _intensity = kDefaultIntensity;
    float _threshold = kThreshold;
    float _interval = kDefaultInterval;
    float _minVal = -1024.0f;
    float _maxVal = 1024.0f;
    bool _collision = false;
};

}  // namespace zov
