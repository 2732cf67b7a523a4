/*
 * Shapes each sample by one of two square-root curves, chosen by sign, then removes the offset
 * with a one-pole DC blocker, all between the resampler's upsampling and downsampling. The sample
 * rate must be set before the parameters, because the blocker's coefficient is derived from it.
 */
#include "dsp/tap_distortion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dsp {

void tap_distortion::set_sample_rate(unsigned int sample_rate) noexcept {
    srate = sample_rate;
    // 48000 doubles to exactly 96000 and runs at 2x; 88200 runs at 1x. The wider type keeps the
    // doubling from wrapping.
    over = 2 * static_cast<unsigned long long>(sample_rate) <= 96000 ? 2 : 1;
    resampler.set_params(sample_rate, over, 2);
}

void tap_distortion::activate() noexcept {
    is_active = true;
    prev_med = prev_out = 0.f;
    meter = 0.f;
    resampler.reset();
    // A drive of 0 leaves the curves alone but replaces the remembered pair, so the next positive
    // drive is recomputed even if unchanged.
    set_params(0.f, 0.f);
}

void tap_distortion::set_params(float blend, float drive) noexcept {
    if (blend == blend_old && drive == drive_old) {
        return;
    }
    blend_old = blend;
    drive_old = drive;
    hp_coeff = 0.1f * static_cast<float>(srate) / (0.1f * static_cast<float>(srate) + 1);
    // A drive of 0 or less, or settings at a pole of the formulas, would
    // make the curves infinite or undefined: the curves in force stay.
    if (!(drive > 0)) {
        return;
    }
    const float inv = 12 / drive;
    const float bias = inv / (10.5f - blend) * 780 / 33;
    const float a_p = D(2 * inv * inv - 1) + 1;
    // For drives below 12 this is minus the root of c_p, so the curve passes through 0: drive 6
    // gives inv 2, b_p -0.82 and c_p 0.68.
    const float b_p = (2 - a_p) / 2;
    const float c_p = (inv * inv - a_p + 1) / 2;
    const float k = a_p / D(2 * D(2 * inv * inv - 1) - 2 * inv * inv);
    const float k_sq = k * k + 1;
    const float b_n = -bias / D(k_sq);
    const float a_n = 2 * k * bias / D(k_sq);
    const float c_n = bias * bias / k_sq;
    // Twice the unscaled negative curve's magnitude at x = -0.5.
    const float i_n = 2 * b_n + D(2 * a_n + 4 * c_n - 1);
    const float scale = 2 / (i_n + 1);
    const float terms[] = {inv, bias, a_p, b_p, c_p, k, k_sq, a_n, b_n, c_n, i_n, scale};
    // Members are assigned only after every term passes, so the curves never mix two settings.
    if (!std::all_of(std::begin(terms), std::end(terms), [](float t) { return std::isfinite(t); })) {
        return;
    }
    inv_drive = inv;
    bias_drive = bias;
    pa = a_p;
    pb = b_p;
    pc = c_p;
    kc = k;
    kc_sq = k_sq;
    na = a_n;
    nb = b_n;
    nc = c_n;
    ni = i_n;
    norm = scale;
}

float tap_distortion::process(float in) noexcept {
    // Negated so that NaN enters too; it fails both sign tests and becomes 0, while infinities
    // become +-max_input.
    if (!(std::fabs(in) <= max_input)) {
        in = in > 0 ? max_input : in < 0 ? -max_input : 0.f;
    }
    double* t = resampler.upsample(in);
    meter = 0.f;
    for (int k = 0; k < over; ++k) {
        const auto x = static_cast<float>(t[k]);
        // Both branches of the curve, then a choice: the sign of noise is
        // a coin toss no branch predictor wins.
        const float below = -(D(nc - x * (na + x)) + nb) * norm;
        const float above = (D(pc + x * (pa - x)) + pb) * norm;
        const float y = x < 0 ? below : above;
        const float z = hp_coeff * (y - prev_med + prev_out);
        prev_med = M(y);
        prev_out = M(z);
        t[k] = z;
        // Starting from 0, the meter reads 0 when the whole run is negative.
        meter = std::max(meter, z);
    }
    return static_cast<float>(resampler.downsample(t));
}

}  // namespace dsp
