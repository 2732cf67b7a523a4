#pragma once

#include "dsp/biquad_d2.h"

namespace dsp {

// An oversampler for one channel. upsample turns one sample into `factor`
// samples at the higher rate: the input is held for every slot and smoothed
// by the up-sampling sections, each of which is fed the held input itself,
// so that the last one alone decides the output (and alone runs; the
// others keep the state they had, which nothing reads).
// downsample passes each processed slot through the down-sampling sections
// in cascade and keeps the first. All sections are cookbook low-passes at
// max(25 kHz, half the base rate), Q 0.8, designed at the oversampled rate
// (below half of it: at base rates under 25 kHz, 0.45 of it).
// At factor 1 both directions pass the sample through untouched.
//
// Thread use: set_params between render calls; upsample and downsample on
// the render thread. Nothing here allocates or locks.
class resampleN {
public:
    static constexpr int max_factor = 16;
    static constexpr int max_filters = 4;

    unsigned int srate = 0;  // base rate, Hz
    int factor = 2;          // 1..16
    int filters = 2;         // sections per chain, 1..4
    double tmp[max_factor] = {};
    biquad_d2 filter[2][max_filters];  // row 0 up-sampling, row 1 down-sampling

    resampleN() = default;
    resampleN(const resampleN&) = delete;
    resampleN& operator=(const resampleN&) = delete;

    // Base rate (at least 2 Hz), factor limited to 1..16, sections per chain
    // limited to 1..4.
    void set_params(unsigned int sample_rate, int factor, int filters) noexcept;

    // Clears every section's state and the slots: the next sample starts
    // from silence.
    void reset() noexcept;

    // `factor` samples at the higher rate, in tmp.
    double* upsample(double sample) noexcept;
    // One sample at the base rate from `factor` processed samples, which it
    // overwrites.
    double downsample(double* data) noexcept;
};

}  // namespace dsp
