/*
 * Stores delay and sweep times in seconds and converts them to saturated fixed-point counts at the
 * current rate.
 */
#include "dsp/chorus_base.h"

#include <limits>

namespace dsp {

namespace {

// Truncation toward zero, saturated to [0, INT_MAX].
int to_sample_count(double v) noexcept {
    // The negated test also catches NaN.
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(v);
}

}  // namespace

void chorus_base::set_min_delay(float seconds) noexcept {
    min_delay = seconds;
    // 0.0078125 s at 48 kHz is 375 samples, stored as 24576000; 32768 samples or more saturate.
    min_delay_samples = to_sample_count(seconds * 65536.0 * sample_rate);
}

void chorus_base::set_mod_depth(float seconds) noexcept {
    mod_depth = seconds;
    mod_depth_samples = to_sample_count(seconds * 32.0 * sample_rate);
}

}  // namespace dsp
