/*
 * Moves a value by a push that is rescaled on every tick. setup() loads the push, then start() has
 * the timer call animate(). Callbacks run inside the tick, so they see the state as it stands at
 * that point.
 */
#include "common/animation/impulse.h"

#include "common/animation/frame_math.h"
#include "common/animation/raise_callback.h"

#include <cmath>

namespace zov {

std::shared_ptr<Impulse> Impulse::create() { return std::make_shared<Impulse>(); }

std::shared_ptr<Impulse> Impulse::create(std::int64_t frames, float amount, float interval,
                                         float intensity) {
    auto impulse = std::make_shared<Impulse>();
    impulse->setup(frames, amount, interval, intensity);
    return impulse;
}

void Impulse::setup(std::int64_t frames, float amount, float interval, float intensity) {
    _frames = frames;
    _step = 0;
    if (_frames < 0) {
        _frames = 0;
    }
    _source = amount;
    _amount = amount;
    _intensity = intensity;
    _interval = interval;
}

void Impulse::setMinMax(bool enabled, float min, float max) {
    _collision = enabled;
    _minVal = min;
    _maxVal = max;
}

void Impulse::start() { _timer.start(static_cast<double>(_interval), *this, &Impulse::animate); }

void Impulse::stop() {
    _timer.stop();
    reset();
}

void Impulse::reset() {
    _frames = -1;
    _step = 0;
    _amount = 0.0f;
    _value = 0.0f;
}

void Impulse::animate() {
    // A callback may drop the last owner; this reference keeps the object alive until the tick
    // returns.
    const auto keepAlive = weak_from_this().lock();
    _amount *= _intensity;
    // A push that is not a number counts as strong enough: only stop() ends it.
    if (!(std::fabs(_amount) < _threshold)) {
        _step = addFrames(_step, 1);
        _value += _amount;
        // With a maximum of 10, value 9 and push 3 give 12, so the push becomes -3 and the value
        // returns to 9.
        if (_collision && (_value <= _minVal || _value >= _maxVal)) {
            _amount = -_amount;
            _value += _amount;
            raiseCallback(onCollision, *this);
        }
        raiseCallback(onAnimation, *this);
        return;
    }
    _amount = 0.0f;
    raiseCallback(onFinished, *this);
    // stop() comes last, so it also clears a push that the callback set up.
    stop();
}

bool Impulse::isFinished() const { return _frames < 0; }

float Impulse::getSourceValue() const { return _source; }

}  // namespace zov
