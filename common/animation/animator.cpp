/*
 * Moves a float from source to destination one tick at a time. setup() stores the run and binds
 * the curve as a member-function pointer. animate(), called by the own timer or by an outside
 * driver, reports the value, takes a step and applies that pointer. _frames is the shared state:
 * negative means no run, and stop() puts it there. The start values, destination and _frameCount
 * outlive a stop, which is what lets rewind() and undo() prepare the run again.
 */
#include "common/animation/animator.h"

#include "common/animation/raise_callback.h"

#include <array>
#include <atomic>

namespace zov {

namespace {
// Relaxed ordering is enough here, since the count guards no other data.
std::atomic<std::int64_t> liveAnimators{0};
}

std::shared_ptr<Animator> Animator::create() { return std::make_shared<Animator>(); }

// setup() is virtual, so it runs on the finished object rather than inside the constructor. The
// timer stays off until start().
std::shared_ptr<Animator> Animator::create(float sourceValue, float destinationValue,
                                           std::int64_t frames, float interval, EnumEasing type) {
    auto animator = std::make_shared<Animator>();
    animator->setup(sourceValue, destinationValue, frames, interval, type);
    return animator;
}

Animator::Animator() { liveAnimators.fetch_add(1, std::memory_order_relaxed); }

Animator::~Animator() { liveAnimators.fetch_sub(1, std::memory_order_relaxed); }

std::int64_t Animator::classCount() { return liveAnimators.load(std::memory_order_relaxed); }

Animator::Action Animator::actionFor(EnumEasing type) {
    // In raw-value order; the elastic and back entries dispatch virtually.
    static constexpr std::array<Action, 42> kActions = {
        &Animator::curve<&easing::easeNone>,
        &Animator::curve<&easing::easeInQuad>,
        &Animator::curve<&easing::easeOutQuad>,
        &Animator::curve<&easing::easeInOutQuad>,
        &Animator::curve<&easing::easeOutInQuad>,
        &Animator::curve<&easing::easeInCubic>,
        &Animator::curve<&easing::easeOutCubic>,
        &Animator::curve<&easing::easeInOutCubic>,
        &Animator::curve<&easing::easeOutInCubic>,
        &Animator::curve<&easing::easeInQuart>,
        &Animator::curve<&easing::easeOutQuart>,
        &Animator::curve<&easing::easeInOutQuart>,
        &Animator::curve<&easing::easeOutInQuart>,
        &Animator::curve<&easing::easeInQuint>,
        &Animator::curve<&easing::easeOutQuint>,
        &Animator::curve<&easing::easeInOutQuint>,
        &Animator::curve<&easing::easeOutInQuint>,
        &Animator::curve<&easing::easeInSine>,
        &Animator::curve<&easing::easeOutSine>,
        &Animator::curve<&easing::easeInOutSine>,
        &Animator::curve<&easing::easeOutInSine>,
        &Animator::curve<&easing::easeInExpo>,
        &Animator::curve<&easing::easeOutExpo>,
        &Animator::curve<&easing::easeInOutExpo>,
        &Animator::curve<&easing::easeOutInExpo>,
        &Animator::curve<&easing::easeInCirc>,
        &Animator::curve<&easing::easeOutCirc>,
        &Animator::curve<&easing::easeInOutCirc>,
        &Animator::curve<&easing::easeOutInCirc>,
        &Animator::easeInElastic,
        &Animator::easeOutElastic,
        &Animator::easeInOutElastic,
        &Animator::easeOutInElastic,
        &Animator::easeInBack,
        &Animator::easeOutBack,
        &Animator::easeInOutBack,
        &Animator::easeOutInBack,
        &Animator::curve<&easing::easeInBounce>,
        &Animator::curve<&easing::easeOutBounce>,
        &Animator::curve<&easing::easeInOutBounce>,
        &Animator::curve<&easing::easeOutInBounce>,
        &Animator::curve<&easing::easeNone>,  // EASING_easeLast
    };
    // The raw value is the table position, so 2 selects easeOutQuad. Reordering either the enum or
    // the table alone would bind wrong curves. Values outside 0 to 41 fall back to the linear
    // curve instead of reading past the array.
    const std::int64_t index = rawValue(type);
    if (index < 0 || index >= static_cast<std::int64_t>(kActions.size())) {
        return &Animator::curve<&easing::easeNone>;
    }
    return kActions[static_cast<std::size_t>(index)];
}

void Animator::setup(float source, float destination, std::int64_t frames, float interval,
                     EnumEasing type) {
    _source = source;
    _destination = destination;
    _value = _source;
    _amount = _destination - _source;
    _frames = frames;
    // Taken before the adjustments below, so a zero change keeps the requested count here while
    // _frames drops to 0.
    _frameCount = _frames;
    _step = 0;
    _interval = interval;
    // Goes to the private helper, so a subclass that overrides setType() does not see this change
    // of curve.
    assignType(type);
    if (_frames < 0) {
        _frames = 0;
    }
    if (_amount == 0.0f) {
        _frames = 0;
    }
}

// The arguments are passed by value, so setup() can overwrite _source and _destination while
// swapping them. It takes the frame count from _frames, which stop() sets to -1, so a loop has to
// reverse without stopping first.
void Animator::reverse() { setup(_destination, _source, _frames, _interval, _type); }

void Animator::undo() {
    _frames = 1;
    _step = 0;
    // A linear run of one frame needs exactly two ticks. From 0 to 10, the first call reports 0
    // and computes 10, and the second ends the run with 10. With equal source and destination the
    // run has 0 frames, so the first call already ends it.
    setup(_source, _destination, 1, kDefaultInterval, EnumEasing::EASING_easeNone);
    animate();
    animate();
}

void Animator::rewind() {
    // Uses _frameCount because _frames is -1 once a run has ended. It does not start the timer, so
    // a finished animator also needs start().
    setup(_source, _destination, _frameCount, kDefaultInterval, EnumEasing::EASING_easeNone);
}

void Animator::setType(EnumEasing type) { assignType(type); }

void Animator::assignType(EnumEasing type) {
    _type = type;
    _action = actionFor(type);
}

void Animator::setInterval(float interval) { _interval = interval; }

// Call setup() first: while _frames is negative, animate() returns without stopping the timer.
void Animator::start() { _timer.start(static_cast<double>(_interval), *this, &Animator::animate); }

void Animator::stop() {
    _timer.stop();
    reset();
}

void Animator::reset() {
    // The values are left alone, so getValue() still answers after the end. Because looped is
    // cleared, it has to be set again for the next looping run.
    _step = 0;
    _frames = -1;
    looped = false;
}

void Animator::animate() {
    if (_frames < 0) {
        return;
    }
    // A callback may drop the last other reference to this animator.
    const auto keepAlive = weak_from_this().lock();
    // For 0 to 10 in 2 linear frames, the ticks report 0 and 5, and the third tick fails this test
    // and ends the run with 10.
    if (_step < _frames) {
        raiseCallback(onAnimation, *this, _value);
        if (_frames < 0) {
            return;  // stopped from the callback: no step into a run that is over
        }
        _step += 1;
        // The pointer call still dispatches virtually for the elastic and back curves, so
        // overrides take effect.
        _value = (this->*_action)(_step, _source, _amount, _frames);
        return;
    }
    // Assigned directly so that rounding in the curve cannot leave the end value slightly off.
    _value = _destination;
    if (looped) {
        raiseCallback(onLoop, *this);
        // The looped flag is not read again after onLoop. A callback that only clears it still
        // gets the return run, which then finishes normally.
        reverse();
    } else {
        // Stopping comes before the callback so that onFinished can set up and start a new run
        // without this call cancelling it.
        stop();
        raiseCallback(onFinished, *this, _value);
    }
}

bool Animator::isFinished() const { return _frames < 0; }

float Animator::getDestinationValue() const { return _destination; }

float Animator::getSourceValue() const { return _source; }

float Animator::getValue() const { return _value; }

float Animator::easeInElastic(std::int64_t currentFrame, float sourceValue, float amount,
                              std::int64_t numFrames) {
    return easing::easeInElastic(currentFrame, sourceValue, amount, numFrames);
}

float Animator::easeOutElastic(std::int64_t currentFrame, float sourceValue, float amount,
                               std::int64_t numFrames) {
    return easing::easeOutElastic(currentFrame, sourceValue, amount, numFrames);
}

float Animator::easeInOutElastic(std::int64_t currentFrame, float sourceValue, float amount,
                                 std::int64_t numFrames) {
    return easing::easeInOutElastic(currentFrame, sourceValue, amount, numFrames);
}

float Animator::easeOutInElastic(std::int64_t currentFrame, float sourceValue, float amount,
                                 std::int64_t numFrames) {
    // The lambdas call the member functions, not the free ones, so an overridden half is used here
    // too.
    return easing::outIn(
        currentFrame, sourceValue, amount, numFrames,
        [this](std::int64_t t, float b, float c, std::int64_t d) { return easeOutElastic(t, b, c, d); },
        [this](std::int64_t t, float b, float c, std::int64_t d) { return easeInElastic(t, b, c, d); });
}

float Animator::easeInBack(std::int64_t currentFrame, float sourceValue, float amount,
                           std::int64_t numFrames) {
    return easing::easeInBack(currentFrame, sourceValue, amount, numFrames);
}

float Animator::easeOutBack(std::int64_t currentFrame, float sourceValue, float amount,
                            std::int64_t numFrames) {
    return easing::easeOutBack(currentFrame, sourceValue, amount, numFrames);
}

float Animator::easeInOutBack(std::int64_t currentFrame, float sourceValue, float amount,
                              std::int64_t numFrames) {
    return easing::easeInOutBack(currentFrame, sourceValue, amount, numFrames);
}

float Animator::easeOutInBack(std::int64_t currentFrame, float sourceValue, float amount,
                              std::int64_t numFrames) {
    // Routed through the virtual members for the same reason as in easeOutInElastic().
    return easing::outIn(
        currentFrame, sourceValue, amount, numFrames,
        [this](std::int64_t t, float b, float c, std::int64_t d) { return easeOutBack(t, b, c, d); },
        [this](std::int64_t t, float b, float c, std::int64_t d) { return easeInBack(t, b, c, d); });
}

}  // namespace zov
