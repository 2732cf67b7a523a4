#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

// A peak meter with exponential fall-off and a clip indicator that lights
// after three consecutive samples above 1. A reversed meter tracks minima and
// rises back toward 1 (a gain-reduction meter).
//
// No lock and no allocation: the owner calls it from one thread at a time,
// the render thread while it renders.
class vumeter {
public:
    float level = 0.f;           // linear amplitude
    float falloff = 0.999f;      // per-sample fall factor of level
    float clip = 0.f;            // 1 when lit, decaying
    float clip_falloff = 0.999f; // per-sample fall factor of clip
    int over_count = 0;          // consecutive samples above 1
    bool reverse = false;

    vumeter() noexcept { reset(); }

    void reset() noexcept;
    void set_reverse(bool r) noexcept;

    // The level falls by 20 dB in `seconds` (0.3 per sample when seconds <= 0).
    void set_falloff(double seconds, double sample_rate) noexcept;

    // Feeds one sample (a slice's peak); NaN leaves the level unchanged.
    void process(float v) noexcept {
        const float magnitude = std::fabs(v);
        // std::min and std::max keep their first argument when the other is NaN.
        level = reverse ? std::min(level, magnitude) : std::max(level, magnitude);
        if (level > 1.f) {
            // Saturates: a meter held above 1 for hours must not overflow.
            if (over_count < std::numeric_limits<int>::max()) {
                ++over_count;
            }
        } else {
            over_count = 0;
        }
        if (over_count >= 3) {
            clip = 1.f;
        }
    }
    // Feeds values[0..n) in order, as n calls of process(float) would.
    void process(const float* values, unsigned int n) noexcept {
        for (unsigned int i = 0; i < n; ++i) {
            process(values[i]);
        }
    }

    // Decays level and clip by n samples' worth.
    void fall(unsigned int n) noexcept;
};

}  // namespace dsp
