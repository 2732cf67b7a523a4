#pragma once

#include "dsp/biquad_coeffs.h"
#include "dsp/sanitize.h"

#include <algorithm>

namespace dsp {

// Direct form II section: two state values. Every sample flushes a
// non-normal input to zero and every value below 2^-24 (input and state), so
// feedback never decays into denormal numbers. No lock and no allocation:
// one thread at a time, the render thread while it renders.
class biquad_d2 : public biquad_coeffs {
public:
    double w1 = 0.0, w2 = 0.0;  // the two delayed values of the state

    // A state this many times the input's peak (or full scale, for quieter
    // input) is far beyond anything a stable section can be driven to,
    // retuned or not: a sharp resonance holds some tens of times its input.
    static constexpr double runaway_ratio = 1e6;

    biquad_d2() noexcept { reset(); }

    double process(double in) noexcept {
        dsp::sanitize_denormal(in);
        dsp::sanitize(in);
        dsp::sanitize(w1);
        dsp::sanitize(w2);
        const double tmp = in - w1 * b1 - w2 * b2;
        const double out = tmp * a0 + w1 * a1 + w2 * a2;
        w2 = w1;
        w1 = tmp;
        return out;
    }

    void reset() noexcept { w1 = w2 = 0.0; }

    void sanitize() noexcept {
        dsp::sanitize(w1);
        dsp::sanitize(w2);
    }

    // Takes on the coefficients of `next` and carries the state across, so
    // that a section retuned while it sounds goes on from where it stood
    // instead of bursting (copy_coeffs keeps the state's numbers, which
    // mean something else under other poles). A state of zero stays zero,
    // and one whose poles do not move stays bit for bit. Where either design
    // is unstable, the state is kept as it is.
    void retune(const biquad_coeffs& next) noexcept;

    // The state's level: the size of the two signals a state-variable
    // filter with these poles would hold (see retune), or of w1 and w2
    // where the poles are unstable. Not finite when the state is not.
    double state_level() const noexcept;

    // Whether the state is not finite, or holds more than runaway_ratio
    // times what an input peaking at `input_peak` (or at full scale, for
    // quieter input) could leave in it.
    bool ran_away(double input_peak) const noexcept {
        const double level = state_level();
        return !(level <= runaway_ratio * std::max(input_peak, 1.0));
    }

    // Starts over silent, as after reset(), when the state ran away.
    // input_peak() gives the largest input the section can have had; it is
    // asked for only when the state is beyond runaway_ratio, which no
    // input up to full scale brings it near.
    template <class Peak>
    void restart_if_ran_away(const Peak& input_peak) noexcept {
        const double level = state_level();
        if (!(level <= runaway_ratio) && !(level <= runaway_ratio * std::max(input_peak(), 1.0))) {
            reset();
        }
    }
};

}  // namespace dsp
