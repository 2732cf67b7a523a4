#include "dsp/biquad_d2.h"

#include <algorithm>
#include <cmath>

namespace dsp {

// The direct-form-II state is the input through 1 / A(z) alone: at a low
// centre thousands of times the signal, and the same numbers read through
// another design's coefficients come out as a burst. A state-variable
// filter (trapezoidal integrators) with the same poles keeps its state as
// two signals at the signal's own level, a band-pass and a low-pass one:
//     sqrt(A(1) A(-1)) / 2 * (w1 - w2)   and   A(1) / 2 * (w1 + w2),
// where A(1) = 1 + b1 + b2 and A(-1) = 1 - b1 + b2 are the denominator at
// 0 Hz and at half the rate (both positive, with b2 below 1, exactly when
// the poles are stable). Without input the length of that pair never
// grows, whatever the poles. A retuned section keeps the pair, only
// lowering the band-pass signal where the new design is more damped (its
// damping is 2 (1 - b2) / sqrt(A(1) A(-1))), so that the band-pass output,
// which the damping scales, does not jump up either. No retune makes the
// pair longer, so no sequence of retunes, however fast, can make the
// section run away.

namespace {

struct poles {
    double at_dc;       // A(1)
    double at_nyquist;  // A(-1)
    bool stable;
};

poles poles_of(const biquad_coeffs& c) noexcept {
    const double dc = 1 + c.b1 + c.b2;
    const double nyquist = 1 - c.b1 + c.b2;
    // Written so that NaN coefficients count as unstable.
    const bool stable = dc > 0 && nyquist > 0 && c.b2 < 1 && std::isfinite(dc * nyquist);
    return {dc, nyquist, stable};
}

}  // namespace

void biquad_d2::retune(const biquad_coeffs& next) noexcept {
    const bool same_poles = next.b1 == b1 && next.b2 == b2;
    const poles from = poles_of(*this);
    const poles to = poles_of(next);
    const double from_b2 = b2;
    copy_coeffs(next);
    if (same_poles || !from.stable || !to.stable || (w1 == 0 && w2 == 0)) {
        return;
    }
    // The pair kept as it is, or the band-pass signal lowered by the ratio
    // of the dampings, whichever keeps it smaller.
    const double kept = std::sqrt((from.at_dc * from.at_nyquist) / (to.at_dc * to.at_nyquist));
    const double damped = (1 - from_b2) / (1 - next.b2);
    const double sum = (w1 + w2) * (from.at_dc / to.at_dc);
    const double difference = (w1 - w2) * std::min(kept, damped);
    w1 = (sum + difference) / 2;
    w2 = (sum - difference) / 2;
}

double biquad_d2::state_level() const noexcept {
    const poles p = poles_of(*this);
    // A sum, not a maximum: NaN has to carry through.
    return p.stable ? std::sqrt(p.at_dc * p.at_nyquist) / 2 * std::fabs(w1 - w2) + p.at_dc / 2 * std::fabs(w1 + w2)
                    : std::fabs(w1) + std::fabs(w2);
}

}  // namespace dsp
