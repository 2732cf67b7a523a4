#include "dsp/simple_phaser.h"

#include "dsp/primitives.h"
#include "dsp/sanitize.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace dsp {

simple_phaser::simple_phaser(int max_stages_, float* x1_storage, float* y1_storage) noexcept
    : max_stages(std::max(max_stages_, 0)), x1(x1_storage), y1(y1_storage) {
    set_stages(max_stages);
}

void simple_phaser::set_stages(int n) noexcept {
    n = std::clamp(n, 0, max_stages);
    if (n > stages && stages > 0) {
        for (int i = stages; i < n; ++i) {
            x1[i] = x1[stages - 1];
            y1[i] = y1[stages - 1];
        }
    }
    stages = n;
}

void simple_phaser::setup(int sr) {
    modulation_effect::setup(sr);
    reset();
}

void simple_phaser::reset() noexcept {
    cnt = 0;
    state = 0;
    phase = 0;
    std::fill(x1, x1 + max_stages, 0.f);
    std::fill(y1, y1 + max_stages, 0.f);
    control_step();
}

void simple_phaser::control_step() noexcept {
    cnt = 0;
    // A quarter cycle ahead, the sign folds the saw into a triangle: 0 at
    // phase 0, its top (just under +1) at a quarter, -1 at three quarters.
    auto v = static_cast<std::int32_t>(phase.get() + 0x40000000u);
    v ^= v >> 31;
    const double lfo = (v >> 16) * (1.0 / 16384) - 1;
    const double swept = base_frq * std::pow(2.0, lfo * mod_depth / 1200);
    const float freq = within(static_cast<float>(swept), 10.f, 0.49f * static_cast<float>(sample_rate));
    allpass.set_ap_w(freq * (std::numbers::pi_v<float> / 2) * inverse_sample_rate);
    if (lfo_active != 0) {
        phase += dphase * control_period;
    }
    for (int i = 0; i < stages; ++i) {
        sanitize(x1[i]);
        sanitize(y1[i]);
    }
    sanitize(state);
}

inline float simple_phaser::step(float in, bool active, float level_in, float level_out) noexcept {
    if (++cnt >= control_period) {
        control_step();
    }
    const float x = in * level_in;
    float d = x + state * fb;
    for (int j = 0; j < stages; ++j) {
        d = allpass.process_ap(d, x1[j], y1[j]);
    }
    state = d;
    const float dry_part = x * dry_smoother.get();
    const float wet_part = d * wet_smoother.get();
    return (dry_part + (active ? wet_part : 0.f)) * level_out;
}

// A sample that is not finite reaches the fed-back output at once and would
// stay in every stage for good: the chain starts over silent.
void simple_phaser::recover() noexcept {
    if (!std::isfinite(state)) {
        std::fill(x1, x1 + max_stages, 0.f);
        std::fill(y1, y1 + max_stages, 0.f);
        state = 0;
    }
}

void simple_phaser::process(float* out, const float* in, int nsamples, bool active, float level_in,
                            float level_out) noexcept {
    for (int i = 0; i < nsamples; ++i) {
        out[i] = step(in[i], active, level_in, level_out);
    }
    recover();
}

void simple_phaser::process_pair(simple_phaser& a, float* out_a, const float* in_a, simple_phaser& b,
                                 float* out_b, const float* in_b, int nsamples, bool active, float level_in,
                                 float level_out) noexcept {
    // Sample i of a is written before sample i of b is read, and sample i of
    // a is read before sample i of b is written: with out_a the same as in_b,
    // or out_b as in_a, each reads what it would have read after the other.
    for (int i = 0; i < nsamples; ++i) {
        out_a[i] = a.step(in_a[i], active, level_in, level_out);
        out_b[i] = b.step(in_b[i], active, level_in, level_out);
    }
    a.recover();
    b.recover();
}

float simple_phaser::freq_gain(float freq, float sr) const noexcept {
    const double w = 2 * std::numbers::pi * freq / sr;
    const std::complex<double> z = 1.0 / std::exp(std::complex<double>(0, w));
    const std::complex<double> g = allpass.h_z(z);
    std::complex<double> p = 1;
    for (int i = 0; i < stages; ++i) {
        p *= g;
    }
    p = p / (1.0 - static_cast<double>(fb) * p);
    const double dry_level = dry_smoother.get_last();
    const double wet_level = wet_smoother.get_last();
    return static_cast<float>(std::abs(dry_level + wet_level * p));
}

}  // namespace dsp
