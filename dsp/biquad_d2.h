#pragma once

#include "dsp/biquad_coeffs.h"
#include "dsp/sanitize.h"

namespace dsp {

// Direct form II section: two state values. Every sample flushes a
// non-normal input to zero and every value below 2^-24 (input and state), so
// feedback never decays into denormal numbers. No lock and no allocation:
// one thread at a time, the render thread while it renders.
class biquad_d2 : public biquad_coeffs {
public:
    double w1 = 0.0, w2 = 0.0;  // the two delayed values of the state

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
};

}  // namespace dsp
