#pragma once

#include "dsp/biquad_d2.h"

namespace effects {
class cairo_iface;
}

namespace dsp {

// Splits up to eight channels into up to eight frequency bands with
// Linkwitz-Riley style pairs of cookbook low- and high-pass sections: LR2 is
// one section of Q 0.5 per slope, LR4 two Butterworth sections, LR8 four
// sections of Q 0.54 and 1.34. Band b is the input low-passed at transition
// b and high-passed at transition b - 1, then scaled by its level. All
// 8 x 8 x 4 sections of each kind live in the object; coefficients are
// designed for channel 0 and copied to the others.
//
// How the bands sum: two LR4 bands to an all-pass (flat), two LR8 bands to
// within 0.41 dB of flat, two LR2 bands with a notch at the transition.
// Three or more bands sum flat in no mode: a band passes no all-pass for
// the transitions it does not cross, so neighbouring bands meet out of
// phase and the sum dips between transitions, by a fraction of a dB when
// they lie a decade apart (0.31 dB for four LR4 bands), by some dB two
// octaves apart (2.5 dB) and down to almost nothing at some closer
// spacings (three LR4 bands with transitions 1.53 times apart: -68 dB).
//
// Thread use: init and the setters between render calls (a setter designs
// filters with sines and cosines); process on the render thread. The graph
// queries belong to the thread that draws. Nothing here allocates or locks.
class crossover {
public:
    static constexpr int max_channels = 8;
    static constexpr int max_bands = 8;
    static constexpr int max_stages = 4;
    enum { mode_lr2, mode_lr4, mode_lr8 };

    int channels = 0;
    int bands = -1;
    int mode = -1;
    float freq[max_bands] = {};    // transitions, Hz: entry b is the upper edge of band b
    float active[max_bands] = {};  // 1 or 0, only changes the drawing
    float level[max_bands] = {};   // gain per band
    float out[max_channels][max_bands] = {};
    biquad_d2 lp[max_channels][max_bands][max_stages];
    biquad_d2 hp[max_channels][max_bands][max_stages];
    mutable int redraw_graph = 1;  // 0..2: drawing passes still due
    unsigned int srate = 0;

    crossover() = default;
    virtual ~crossover() = default;
    crossover(const crossover&) = delete;
    crossover& operator=(const crossover&) = delete;

    // At most 8 channels and 8 bands. Every band starts at level 1 with its
    // transition at 1 Hz; set_mode then tunes them.
    void init(int channels, int bands, unsigned int sample_rate) noexcept;
    // A new rate retunes the transitions in force, once a mode is set, so
    // that they stay at their frequencies.
    void set_sample_rate(unsigned int sample_rate) noexcept;

    // Moves transition `band` to freq Hz, held 10 % inside its neighbours
    // and within 10..20000 Hz, and returns where it went. Unless force is
    // set, an unchanged frequency redesigns nothing. A band outside 0..7
    // changes nothing and returns 0. A transition at or above half the
    // sample rate, where the sections would run away, is designed at 0.45
    // of the rate.
    float set_filter(int band, float freq, bool force = false) noexcept;
    // 0 LR2, 1 LR4, 2 LR8; retunes every transition.
    void set_mode(int mode) noexcept;
    void set_active(int band, bool active) noexcept;
    void set_level(int band, float level) noexcept;

    // One sample of each channel from in[0..channels-1]; read the bands with
    // get_value.
    void process(const float* in) noexcept;
    // 0 for a channel or band outside the ranges.
    float get_value(int channel, int band) const noexcept;

    // Sections per slope: 1 for LR2, 2 for LR4, 4 for LR8.
    int get_filter_count() const noexcept;

    // Band `subindex`'s response at `points` frequencies from 20 Hz to
    // 20 kHz, logarithmically spaced, on the dB grid of dB_grid(g, 256,
    // 0.4). Past the last band, one drawing pass is complete: false.
    virtual bool get_graph(int subindex, int phase, float* data, int points, effects::cairo_iface* context,
                           int* mode) const noexcept;
    bool get_layers(int index, int generation, unsigned int& layers) const noexcept;

private:
    void redraw() noexcept;
    // Designs every transition again at its frequency.
    void retune() noexcept;
};

}  // namespace dsp
