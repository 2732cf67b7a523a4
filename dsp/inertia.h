#pragma once

namespace dsp {

// A value that moves to each new target along a ramp of fixed length: one
// step per get(), or many at once with step_many(). A ramp interrupted
// halfway restarts from where the value stands, and the last step lands on
// the target exactly, so no rounding accumulates. No lock and no
// allocation: one thread at a time, the render thread while it renders.
template <class Ramp>
class inertia {
public:
    float target;
    float value;
    unsigned int steps_left = 0;  // 0 when settled
    Ramp ramp;

    inertia(const Ramp& r, float initial) noexcept : target(initial), value(initial), ramp(r) {}

    // Starts a new ramp toward t; the same target again changes nothing.
    void set_inertia(float t) noexcept {
        if (t == target) {
            return;
        }
        ramp.start_ramp(value, t);
        steps_left = static_cast<unsigned int>(ramp.length());
        target = t;
    }

    // The value back at `from`, ramping to the target anew as if the target
    // had just been set there (settled at once when they are equal).
    void restart_from(float from) noexcept {
        value = from;
        steps_left = 0;
        if (target != from) {
            ramp.start_ramp(value, target);
            steps_left = static_cast<unsigned int>(ramp.length());
        }
    }

    // The next value of the ramp (the target once settled).
    float get() noexcept {
        if (!steps_left) {
            return target;
        }
        value = ramp.ramp(value);
        if (!--steps_left) {
            value = target;
        }
        return value;
    }

    float get_last() const noexcept { return value; }

    bool active() const noexcept { return steps_left != 0; }

    void step_many(unsigned int n) noexcept {
        if (n >= steps_left) {
            value = target;
            steps_left = 0;
            return;
        }
        value = ramp.ramp_many(value, static_cast<int>(n));
        steps_left -= n;
    }
};

}  // namespace dsp
