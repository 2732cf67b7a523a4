#include "dsp/biquad_filter_module.h"

#include "dsp/primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

void biquad_filter_module::calculate_filter(float freq, float q, int mode, float gain) noexcept {
    if (mode < 0) {
        return;
    }
    freq = within(freq, min_freq, std::numeric_limits<float>::max());
    q = within(q, min_q, max_q);
    biquad_d1& first = left[0];
    if (mode >= 12) {
        order = 3;
        first.set_allpass(freq, 1, static_cast<float>(srate));
    } else {
        order = mode % 3 + 1;
        const int kind = mode / 3;  // low-pass, high-pass, band-pass, band-reject
        const float root_q = std::pow(q, 1.f / static_cast<float>(order));
        // Every kind shares the poles of the cookbook design, which leave the
        // unit circle at half the rate: a frequency there or above (20 kHz
        // at 22.05 kHz) would make the output run away.
        freq = biquad_coeffs::stable_freq(freq, static_cast<float>(srate));
        switch (kind) {
        case 0:
            first.set_lp_rbj(freq, root_q, static_cast<float>(srate), gain);
            break;
        case 1:
            first.set_hp_rbj(freq, root_q, static_cast<float>(srate), gain);
            break;
        case 2:
            first.set_bp_rbj(freq, root_q, srate, gain);
            break;
        default: {
            // Wider notches for more stages.
            static constexpr float notch_q[max_order] = {0.1f, 0.2f, 0.3f};
            first.set_br_rbj(freq, notch_q[order - 1] * q, srate, gain);
            break;
        }
        }
    }
    // Every stage carries the gain.
    gain_bound_ = mode >= 12 ? 1 : std::pow(std::max(1.0, std::fabs(static_cast<double>(gain))), order);
    for (int i = 1; i < order; ++i) {
        left[i].copy_coeffs(first);
    }
    for (int i = 0; i < order; ++i) {
        right[i].copy_coeffs(first);
    }
}

void biquad_filter_module::filter_activate() noexcept {
    for (int i = 0; i < order; ++i) {
        left[i].reset();
        right[i].reset();
    }
}

void biquad_filter_module::sanitize() noexcept {
    for (int i = 0; i < order; ++i) {
        left[i].sanitize();
        right[i].sanitize();
    }
}

int biquad_filter_module::process_channel(std::uint16_t channel, const float* in, float* out,
                                          unsigned int numsamples, int inmask, float level_in,
                                          float level_out) noexcept {
    if (channel > 1) {
        return 0;
    }
    biquad_d1* const f = channel == 0 ? left : right;
    biquad_d1& last = f[order - 1];
    // The input's peak, which bounds what the stages may ordinarily hold.
    // It runs beside the stages' recursion, which is what takes the time.
    double peak = 0;
    if (inmask) {
        for (unsigned int i = 0; i < numsamples; ++i) {
            double x = in[i] * level_in;
            peak = std::max(peak, std::fabs(x));
            for (int s = 0; s < order; ++s) {
                x = f[s].process(x);
            }
            out[i] = static_cast<float>(x * level_out);
        }
    } else {
        if (last.empty()) {
            return 0;
        }
        // Only the stages that still hold a signal need running: from the
        // first one that is not silent on, fed zeros.
        const int from = order == 3 && f[1].empty() ? 2 : order == 2 && f[0].empty() ? 1 : 0;
        for (unsigned int i = 0; i < numsamples; ++i) {
            double x = f[from].process_zeroin();
            for (int s = from + 1; s < order; ++s) {
                x = f[s].process(x);
            }
            out[i] = static_cast<float>(x * level_out);
        }
        inmask = 1;
    }
    if (ran_away(f, peak)) {
        for (int s = 0; s < order; ++s) {
            f[s].reset();
        }
    }
    for (int s = 0; s < order; ++s) {
        f[s].sanitize();
    }
    return last.empty() ? 0 : inmask;
}

// Looked at once a block, from the history the stages keep: their outputs
// hold the largest values of the cascade. A NaN or infinite input sample
// would stay in that history for good, and a cascade retuned fast enough
// grows without bound until it is not finite either.
bool biquad_filter_module::ran_away(const biquad_d1* f, double input_peak) const noexcept {
    // A sum, not a maximum: NaN has to carry through.
    double held = 0;
    for (int s = 0; s < order; ++s) {
        held += std::fabs(f[s].y1) + std::fabs(f[s].y2);
    }
    return !std::isfinite(held) || held > runaway_ratio * gain_bound_ * std::max(input_peak, 1.0);
}

float biquad_filter_module::freq_gain(int, float freq, float sr) const noexcept {
    float gain = 1;
    for (int i = 0; i < order; ++i) {
        gain *= left[i].freq_gain(freq, sr);
    }
    return gain;
}

}  // namespace dsp
