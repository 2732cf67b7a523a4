#pragma once

#include "dsp/audio_effect.h"
#include "dsp/fixed_point.h"
#include "dsp/gain_smoothing.h"

namespace dsp {

// What every modulation engine shares: the sample rate, an LFO rate kept as a
// fixed-point phase increment (4096 table units, 2^32 raw, per cycle), wet
// and dry levels whose changes glide over 64 samples, and the LFO phase.
//
// Setters run between render calls, on the thread that owns the engine; the
// engine itself holds no lock. The derived engine's constructor sets rate,
// wet, dry and delays before it calls setup().
class modulation_effect : public audio_effect {
public:
    // LFO phase, 4096 table units (2^32 raw) per cycle. Owners move it
    // directly to set the distance between two channels' LFOs.
    fixed_point<unsigned int, 20> phase;

    // Stores the rate, restarts the phase at 0, switches the LFO on and
    // recomputes the increment for the new rate.
    void setup(int sr) override;

    // LFO rate in Hz; the increment is r / sample_rate * 4096 table units.
    void set_rate(float r) noexcept;
    float get_rate() const noexcept { return rate; }

    // Levels as linear factors; the smoothers glide to them over 64 samples.
    void set_wet(float w) noexcept;
    void set_dry(float d) noexcept;
    // Both levels fade in from silence again, over the smoothers' 64
    // samples, as they do after construction.
    void restart_levels() noexcept {
        wet_smoother.restart_from(0.f);
        dry_smoother.restart_from(0.f);
    }
    float get_wet() const noexcept { return wet; }
    float get_dry() const noexcept { return dry; }

    // 0 freezes every phase of the engine; any other value lets them run.
    void set_lfo_active(int a) noexcept { lfo_active = a; }
    int get_lfo_active() const noexcept { return lfo_active; }

    // Phase in cycles: 0.25 is a quarter cycle.
    void reset_phase(float p) noexcept;
    void inc_phase(float p) noexcept;

    // For inspection between render calls.
    int get_sample_rate() const noexcept { return sample_rate; }
    float get_inverse_sample_rate() const noexcept { return inverse_sample_rate; }
    fixed_point<unsigned int, 20> get_dphase() const noexcept { return dphase; }
    const gain_smoothing& get_wet_smoother() const noexcept { return wet_smoother; }
    const gain_smoothing& get_dry_smoother() const noexcept { return dry_smoother; }

protected:
    int sample_rate = 0;               // Hz
    int lfo_active = 0;                // non-zero: the LFO phases advance
    float rate = 0.f;                  // LFO rate, Hz
    float wet = 0.f;                   // wet level as last set, linear
    float dry = 0.f;                   // dry level as last set, linear
    float inverse_sample_rate = 0.f;   // 1 / sample_rate
    gain_smoothing wet_smoother;
    gain_smoothing dry_smoother;
    fixed_point<unsigned int, 20> dphase;  // phase increment per sample
};

}  // namespace dsp
