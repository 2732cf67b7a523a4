#pragma once

#include "dsp/resample_n.h"

#include <cmath>

namespace dsp {

// An asymmetric tube-style waveshaper: the positive and the negative
// half-wave each follow a square-root curve of their own, shaped by a drive
// and a blend, and a one-pole DC blocker takes away the offset the asymmetry
// leaves. Where the rate allows (up to 48 kHz) it runs at twice the sample
// rate through a resampleN to keep the harmonics it makes from folding back.
// It meters the largest output of each sample's oversampled run.
//
// Until a positive drive is set the output is silent; a drive or blend
// whose curves would not be finite (a drive of 0 or less among them) keeps
// the curves in force.
//
// The curves bend within a few times full scale and run on almost straight
// beyond, so a huge input sample would come out huge and leave a tail in
// the DC blocker that takes seconds to die away. An input sample is
// therefore held to +-max_input, and one that is not finite counts as 0:
// what a single wild sample leaves behind is below a hundredth from 64
// samples on.
//
// Thread use: set_sample_rate, activate and set_params between render
// calls; process on the render thread. Nothing here allocates or locks.
class tap_distortion {
public:
    float blend_old = -1.f;  // the settings of the curves in force
    float drive_old = -1.f;
    float meter = 0.f;       // largest output of the last sample's run (signed)
    float inv_drive = 0.f;   // 12 / drive
    float bias_drive = 0.f;  // blend-dependent term of the negative curve
    float pa = 0.f, pb = 0.f;  // positive curve
    float na = 0.f, nb = 0.f;  // negative curve
    float pc = 0.f, nc = 0.f;  // constant terms of the two curves
    float ni = 0.f;          // offset of the negative curve, for normalising
    float kc = 0.f;          // shape factor
    float hp_coeff = 0.f;    // DC blocker
    float kc_sq = 0.f;       // kc^2 + 1
    float norm = 0.f;        // output scale
    int over = 1;            // oversampling in use, 1 or 2
    float prev_med = 0.f;    // DC blocker: last shaped value
    float prev_out = 0.f;    // and last output
    resampleN resampler;
    unsigned int srate = 0;
    bool is_active = false;

    static constexpr float max_input = 16.f;  // +24 dB over full scale

    tap_distortion() = default;
    tap_distortion(const tap_distortion&) = delete;
    tap_distortion& operator=(const tap_distortion&) = delete;

    // Runs at 2x when twice the rate is at most 96 kHz, otherwise at 1x.
    void set_sample_rate(unsigned int sample_rate) noexcept;
    // Starts from silence: the DC blocker, the oversampler and the meter
    // are cleared, as in a new instance. The curves stay as they are until
    // the next set_params.
    void activate() noexcept;
    void deactivate() noexcept { is_active = false; }

    // blend -10..10 tilts the curves, drive > 0 (0.1..10 in use) sets how
    // hard they bend. Recomputes the curves only when either changes.
    void set_params(float blend, float drive) noexcept;

    // One sample; in is held to +-max_input, NaN counts as 0.
    float process(float in) noexcept;
    float get_distortion_level() const noexcept { return meter; }

    // sqrt(|x|), and 0 for |x| up to 1e-8.
    static float D(float x) noexcept {
        x = std::fabs(x);
        return x > 1e-8f ? std::sqrt(x) : 0.f;
    }
    // x, and 0 for |x| up to 1e-8: keeps the DC blocker out of denormals.
    static float M(float x) noexcept { return std::fabs(x) > 1e-8f ? x : 0.f; }
};

}  // namespace dsp
