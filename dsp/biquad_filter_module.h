#pragma once

#include "dsp/biquad_d1.h"

#include <cstdint>

namespace dsp {

// What a stereo filter block of the library offers its owner.
class filter_module_iface {
public:
    virtual ~filter_module_iface() = default;
};

// A stereo filter of 13 modes: low-pass, high-pass, band-pass and
// band-reject of one to three identical cascaded RBJ sections (12, 24 or 36
// dB per octave for the low- and high-passes), and an all-pass. It processes
// whole channel buffers with input and output gains, and runs a ringing tail
// out without input until the tail has died away. The mode names are
// effects::filter_choices.
//
// Thread use: calculate_filter and filter_activate between render calls,
// process_channel and sanitize on the render thread; nothing here allocates
// or locks.
class biquad_filter_module : public filter_module_iface {
public:
    static constexpr int max_order = 3;
    static constexpr int mode_count = 13;

    biquad_d1 left[max_order];   // stages of channel 0
    biquad_d1 right[max_order];  // stages of channel 1
    int order = 1;               // stages in use, 1..3
    unsigned int srate = 48000;  // Hz

    // The ranges every mode's sections are designed in. A negative
    // frequency puts the poles outside the unit circle, and a Q of 0 or less
    // makes the design not a number; very low frequencies and high Q put
    // them so close to it that retuning every few samples (a fast sweep)
    // makes the output run away. Values outside are held to the range, NaN
    // to its low end.
    static constexpr float min_freq = 10.f;  // Hz
    static constexpr float min_q = 0.1f;
    static constexpr float max_q = 32.f;
    // The stages' outputs never reach this many times the input's peak (or
    // full scale, for quieter input) times the design's gain, with settings
    // in range, unless the cascade has run away: the highest resonance
    // peaks at about max_q.
    static constexpr double runaway_ratio = 1e4;

    // Designs every stage in use of both channels for freq Hz (from
    // min_freq), quality q (min_q..max_q) and a linear gain at srate: mode
    // 0..2 low-pass, 3..5 high-pass, 6..8 band-pass, 9..11 band-reject (1, 2
    // or 3 stages each; their Q is q's root for the first three kinds, 0.1,
    // 0.2 or 0.3 x q for the band-rejects), 12 and above the all-pass (3
    // stages, Q 1). A frequency at or above half the rate is designed at
    // 0.45 of the rate (the all-pass at 0.49), where the sections stay
    // stable. A negative mode changes nothing.
    virtual void calculate_filter(float freq, float q, int mode, float gain = 1.0f) noexcept;

    // Clears the state of every stage in use.
    virtual void filter_activate() noexcept;

    // Flushes tiny values from the state of every stage in use.
    virtual void sanitize() noexcept;

    // Channel 0 runs `left`, channel 1 `right`; any other channel does
    // nothing and returns 0. With input (inmask not 0) out = filtered(in x
    // level_in) x level_out. Without input the stages are fed zeros while the
    // last one still rings; once it is silent nothing is written. Returns 0
    // when the output is silent (the last stage's state is zero), else
    // inmask, or 1 for a tail run out without input.
    // A channel whose stages end the call holding a value that is not finite
    // (after a NaN or infinite input sample) or beyond runaway_ratio (fast
    // retuning can drive the sections unstable) starts over silent: the next
    // call renders as after filter_activate.
    virtual int process_channel(std::uint16_t channel, const float* in, float* out,
                                unsigned int numsamples, int inmask, float level_in,
                                float level_out) noexcept;

    // The magnitude of channel 0's cascade at freq Hz for sample rate sr.
    virtual float freq_gain(int subindex, float freq, float sr) const noexcept;

private:
    // Whether a channel's stages f have run away over a call whose input
    // (times level_in) peaked at input_peak.
    bool ran_away(const biquad_d1* f, double input_peak) const noexcept;

    // The design's gain as the cascade applies it (once per stage), at least 1.
    double gain_bound_ = 1;
};

}  // namespace dsp
