/*
 * Turns a filter's cutoff and resonance settings into the coefficients cf, cq and booster,
 * recomputing them only when a clamped setting has changed.
 */
#include "unit/sv_filter4_pole1.h"


namespace zov {

SVFilter4Pole1::SVFilter4Pole1() noexcept { init(); }

void SVFilter4Pole1::clearState() noexcept {
    cutoff = resonance = booster = cf = cq = 0.0f;
    b1 = r1 = b2 = r2 = b3 = r3 = b4 = r4 = 0.0f;
}

void SVFilter4Pole1::init() noexcept {
    clearState();
    reset();
}

void SVFilter4Pole1::reset() noexcept {
    clearState();
    fMode = 0.0f;
    fCutoff = 0.5f;
    fResonance = 0.0f;
    // clearState left cutoff at 0, below the floor of 0.0012, so the early return cannot apply and
    // the coefficients are recomputed.
    processParameters();
}

void SVFilter4Pole1::setCutoff(float value) noexcept {
    fCutoff = value;
    processParameters();
}

void SVFilter4Pole1::processParameters() noexcept {
    float c = dsp::Modulator::getValueFrequencyScaled(fCutoff);
    // The floor keeps the damping term finite; it is compared in double.
    if (static_cast<double>(c) < 0.0012) {
        c = 0.0012f;
    } else if (c > 1.0f) {
        c = 1.0f;
    }
    float r = fResonance;
    if (r < 0.0f) {
        r = 0.0f;
    } else if (r > 1.0f) {
        r = 1.0f;
    }
    if (cutoff == c && resonance == r) {
        return;
    }
    cutoff = c;
    resonance = r;
    // The 0.05 keeps the divisor of cq above zero. Resonance 0 gives q 0.05 and booster 1.65.
    const float q = r * r + 0.05f;
    booster = 0.7f + (1.0f - q);
    cf = c;
    cq = 1.0f / (q * (1.0f + (1.0f - c)) * 25.0f);
}

}  // namespace zov
