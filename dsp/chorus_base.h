#pragma once

#include "dsp/modulation_effect.h"
#include "dsp/sine_table.h"

namespace dsp {

// A delay-line modulation engine: adds the minimum delay and the sweep depth,
// kept in seconds and as fixed-point sample counts at the current rate.
class chorus_base : public modulation_effect {
public:
    // Both use the sample rate in force; an engine's setup applies the stored
    // seconds again after a rate change. Negative and NaN give 0 samples and
    // counts beyond the int range saturate; the engine keeps its taps inside
    // its delay line when it processes.
    void set_min_delay(float seconds) noexcept;
    void set_mod_depth(float seconds) noexcept;
    float get_min_delay() const noexcept { return min_delay; }
    float get_mod_depth() const noexcept { return mod_depth; }

    // The same at the current rate: the minimum delay in 16.16 samples, the
    // depth in 1/32 samples.
    int get_min_delay_samples() const noexcept { return min_delay_samples; }
    int get_mod_depth_samples() const noexcept { return mod_depth_samples; }

protected:
    int min_delay_samples = 0;  // 16.16 samples: min_delay * 65536 * sample_rate
    int mod_depth_samples = 0;  // 1/32 samples: mod_depth * 32 * sample_rate
    float min_delay = 0.f;      // seconds
    float mod_depth = 0.f;      // seconds, peak-to-peak sweep of the delay
    sine_table<int, 4096, 65536> sine;
};

}  // namespace dsp
