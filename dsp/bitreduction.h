#pragma once

#include <string>

namespace effects {
class cairo_iface;
}

namespace dsp {

// A bit crusher's quantiser: the signal is rounded to 2^bits - 1 steps per
// unit, evenly spaced (linear mode) or evenly spaced in the logarithm of
// the amplitude (logarithmic mode). Around each transition between two
// levels a zone of width `aa` follows half a raised cosine from one level
// to the next instead of jumping, which takes the edge off the aliasing of
// hard steps. A DC factor makes the quantisation asymmetric: positive
// samples are multiplied by it and negative ones divided before the
// rounding, and the other way round after it. The morph blends the
// quantised signal with the clean one.
//
// It holds settings only, no signal state, so one instance serves any
// number of channels.
//
// Thread use: set_sample_rate and set_params between render calls; process
// and waveshape on the render thread; the graph queries on the thread that
// draws. Nothing here allocates or locks.
class bitreduction {
public:
    enum { mode_linear, mode_logarithmic };

    float morph = 0.f;  // share of the clean signal: 1 - the morph setting
    float coeff = 1.f;  // steps per unit: 2^bits - 1
    float dc = 0.f;     // asymmetry factor; 0 or less quantises symmetrically, as 1
    float sqr = 0.f;    // sqrt(coeff / 2): the scale of the logarithmic mode
    float aa = 0.f;     // width of the smoothed zone around each transition, 0..1
    float aa1 = 0.5f;   // (1 - aa) / 2: half the width of the flat zone around each level
    bool bypass = true;  // only changes the drawing: the owner bypasses the sound
    unsigned int mode = mode_linear;
    unsigned int srate = 0;
    mutable bool redraw_graph = true;

    bitreduction() = default;
    virtual ~bitreduction() = default;
    bitreduction(const bitreduction&) = delete;
    bitreduction& operator=(const bitreduction&) = delete;

    void set_sample_rate(unsigned int sample_rate) noexcept { srate = sample_rate; }

    // bits 1..32 (held there; fractions allowed); morph 0 clean .. 1 fully
    // quantised; mode 1 logarithmic, anything else linear; dc > 0, 1
    // symmetric; aa 0..1.
    void set_params(float bits, float morph, bool bypass, unsigned int mode, float dc, float aa) noexcept;

    // The same as waveshape: whether to bypass is the owner's business.
    float process(float in) const noexcept { return waveshape(in); }
    float waveshape(float in) const noexcept;

    // s * dc for positive s, s / dc otherwise; remove_dc undoes it. A dc of
    // 0 or less (or NaN) leaves s as it is.
    float add_dc(float s, float dc) const noexcept;
    float remove_dc(float s, float dc) const noexcept;

    // Subindex 0: one period of a sine over `points`, the clean input, drawn
    // thin and faint. Subindex 1: the same sine through the quantiser, or
    // while bypassed the clean sine drawn as subindex 0. Past them one
    // drawing pass is complete: false.
    virtual bool get_graph(int subindex, int phase, float* data, int points, effects::cairo_iface* context,
                           int* mode) const noexcept;
    // One horizontal line through the centre.
    bool get_gridline(int subindex, int phase, float& pos, bool& vertical, std::string& legend,
                      effects::cairo_iface* context) const noexcept;
    bool get_layers(int index, int generation, unsigned int& layers) const noexcept;

private:
    // The input after the quantiser, before the morph.
    double quantise_linear(double x) const noexcept;
    double quantise_logarithmic(double x) const noexcept;
    // How far (0..1) the way from a level to its neighbour y has moved, given
    // its distance from the level k it rounds to.
    double transition(double y, double k) const noexcept;
};

// Sample-rate reduction: the input is taken every `amount` samples and held
// in between. The hold counts whole samples in steps of `amount` rounded; a
// step takes the input only once the ideal holds added up, plus one more,
// reach the steps counted plus a sample. One instance per channel.
//
// Thread use: set_params between render calls; process on the render
// thread. Nothing here allocates.
class samplereduction {
public:
    float target = 0.f;     // ideal hold lengths added up since the last sample taken
    float real = 0.f;       // actual ones
    float amount = 0.f;     // hold length in samples
    int samples = 0;        // since the last step
    unsigned int round = 0; // amount rounded to the nearest whole sample
    double last = 0.0;      // the held value

    // amount in samples, 1 and more: the input is held for amount rounded
    // to the nearest whole sample (2.5 holds 3). Below 1 the hold is not
    // 1 / amount: under 0.5 it is the fewest n calls with (n + 1) * amount
    // >= 1 (0.3 holds 3), and from 0.5 up to 1 no further step is ever
    // taken. Below 0 counts as 0.
    void set_params(float amount) noexcept;
    double process(double in) noexcept;
};

}  // namespace dsp
