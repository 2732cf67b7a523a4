#pragma once

#include "common/animation/animation_timer.h"
#include "common/animation/easing.h"
#include "common/animation/enum_easing.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zov {

// Moves one float from a source to a destination in a whole number of
// frames, one frame per tick, along an easing curve (Penner's equations, see
// easing.h). A run of n frames takes n + 1 ticks: `onAnimation` comes n times
// with the value before each step (the source first), and the tick after the
// last frame sets the destination and either stops and raises `onFinished`
// once, or, when `looped`, raises `onLoop` and runs back the other way.
//
// The ticks come from the animator's own timer (start()) or from a group that
// calls animate(): the stack, chain and sequencer. While its timer runs, the
// timer keeps the animator alive; stop() and the end of a run let it go.
//
// Everything, callbacks included, runs on the thread that called start() (the
// main thread in the product); callbacks may call any operation, stop() and
// setup() included. Hold animators in a std::shared_ptr (create()).
class Animator : public std::enable_shared_from_this<Animator> {
public:
    // An easing curve bound to this animator.
    using Action = float (Animator::*)(std::int64_t currentFrame, float sourceValue, float amount,
                                       std::int64_t numFrames);
    using ValueCallback = std::function<void(Animator& animator, float value)>;
    using LoopCallback = std::function<void(Animator& animator)>;

    // Seconds between ticks for setup() when none is given; a bare animator
    // starts at kInitialInterval until it is set up.
    static constexpr float kDefaultInterval = 0.009f;
    static constexpr float kInitialInterval = 0.005f;

    // Not set up: isFinished() is true and animate() does nothing.
    static std::shared_ptr<Animator> create();
    // Set up for a run, not started.
    static std::shared_ptr<Animator> create(float sourceValue, float destinationValue,
                                            std::int64_t frames, float interval = kDefaultInterval,
                                            EnumEasing type = EnumEasing::EASING_easeNone);

    Animator();
    virtual ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // The number of animators alive in the process.
    static std::int64_t classCount();

    // Prepares a run from `source` to `destination` in `frames` frames; it
    // neither starts nor stops the timer and keeps `looped` and the callbacks.
    // Negative frames, and a zero change, give a run of 0 frames that ends on
    // its first tick. `interval` (seconds) takes effect at the next start().
    virtual void setup(float source, float destination, std::int64_t frames,
                       float interval = kDefaultInterval,
                       EnumEasing type = EnumEasing::EASING_easeNone);
    // Runs again from the current destination back to the current source.
    virtual void reverse();
    // Jumps to the end: onAnimation with the source, then the run's end
    // (onFinished with the destination, or onLoop and a reversal when looped).
    virtual void undo();
    // Runs again from the source, with the frame count given to the last
    // setup and the linear curve.
    virtual void rewind();

    virtual void setType(EnumEasing type);
    virtual void setInterval(float interval);

    // Starts ticking every interval seconds on the calling thread's run loop,
    // replacing a timer that is already running.
    virtual void start();
    // Stops the timer and leaves the animator not set up (also clears `looped`).
    virtual void stop();
    // One tick.
    virtual void animate();

    // True when not set up: before the first setup, after stop() and after a
    // run that is not looped has ended.
    virtual bool isFinished() const;
    virtual float getDestinationValue() const;
    virtual float getSourceValue() const;
    virtual float getValue() const;

    std::int64_t getFrames() const { return _frames; }          // -1 when not set up
    std::int64_t getFrameCount() const { return _frameCount; }  // as given to setup
    std::int64_t getStep() const { return _step; }
    float getInterval() const { return _interval; }
    EnumEasing getType() const { return _type; }
    bool isTimerRunning() const { return _timer.isRunning(); }

    // Where an AnimationSequencer places this animator on its timeline.
    std::int64_t getStartFrame() const { return _startFrame; }
    void setStartFrame(std::int64_t frame) { _startFrame = frame; }

    // The elastic and back curves, overridable: a subclass that replaces one
    // changes it wherever this animator uses it, the OutIn forms included.
    virtual float easeInElastic(std::int64_t currentFrame, float sourceValue, float amount,
                                std::int64_t numFrames);
    virtual float easeOutElastic(std::int64_t currentFrame, float sourceValue, float amount,
                                 std::int64_t numFrames);
    virtual float easeInOutElastic(std::int64_t currentFrame, float sourceValue, float amount,
                                   std::int64_t numFrames);
    virtual float easeOutInElastic(std::int64_t currentFrame, float sourceValue, float amount,
                                   std::int64_t numFrames);
    virtual float easeInBack(std::int64_t currentFrame, float sourceValue, float amount,
                             std::int64_t numFrames);
    virtual float easeOutBack(std::int64_t currentFrame, float sourceValue, float amount,
                              std::int64_t numFrames);
    virtual float easeInOutBack(std::int64_t currentFrame, float sourceValue, float amount,
                                std::int64_t numFrames);
    virtual float easeOutInBack(std::int64_t currentFrame, float sourceValue, float amount,
                                std::int64_t numFrames);

    bool looped = false;
    ValueCallback onAnimation;  // each advancing tick, with the value before the step
    ValueCallback onFinished;   // once, after the timer stopped, with the destination
    LoopCallback onLoop;        // at each end of a looped run

private:
    template <easing::EasingFunction Curve>
    float curve(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames) {
        return Curve(currentFrame, sourceValue, amount, numFrames);
    }
    static Action actionFor(EnumEasing type);
    // Every assignment of the curve rebinds the action that follows it.
    void assignType(EnumEasing type);
    void reset();

    std::int64_t _startFrame = 0;
    std::int64_t _frameCount = 0;
    AnimationTimer _timer;
    float _source = 0.0f;
    float _value = 0.0f;
    float _destination = 0.0f;
    float _amount = 0.0f;
    std::int64_t _frames = -1;
    std::int64_t _step = 0;
    float _interval = kInitialInterval;
    Action _action = &Animator::curve<&easing::easeNone>;
    EnumEasing _type = EnumEasing::EASING_easeNone;
};

}  // namespace zov
