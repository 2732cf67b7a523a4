/*
 * Splits each channel's sample into bands by running it through chains of low- and high-pass
 * sections, and computes the same chains' response for drawing. init() sets the layout, set_mode()
 * designs the filters, and then process() fills the outputs that get_value() reads. Setters raise
 * a small redraw counter, get_layers() reports it, and get_graph() lowers it once a drawing pass
 * runs past the last band.
 */
#include "dsp/crossover.h"

#include "dsp/effects/db_grid.h"
#include "dsp/effects/host_interfaces.h"
#include "dsp/primitives.h"
#include "dsp/sanitize.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

bool within_bands(int band) noexcept { return band >= 0 && band < crossover::max_bands; }

}  // namespace

void crossover::init(int channels_, int bands_, unsigned int sample_rate) noexcept {
    channels = std::clamp(channels_, 0, max_channels);
    bands = std::clamp(bands_, 0, max_bands);
    srate = sample_rate;
    for (int b = 0; b < max_bands; ++b) {
        freq[b] = 1.f;
        active[b] = 1.f;
        level[b] = 1.f;
        for (int c = 0; c < max_channels; ++c) {
            out[c][b] = 0.f;
        }
    }
}

void crossover::retune() noexcept {
    // There is one transition fewer than bands. The force flag is needed because the frequencies
    // are unchanged while the mode or rate behind the coefficients is not.
    for (int i = 0; i < bands - 1; ++i) {
        set_filter(i, freq[i], true);
    }
}

void crossover::set_sample_rate(unsigned int sample_rate) noexcept {
    if (sample_rate == srate) {
        return;
    }
    srate = sample_rate;
    // Before set_mode() the mode is -1 and there is no design to renew.
    if (mode >= 0) {
        retune();
    }
}

void crossover::redraw() noexcept { redraw_graph = std::min(2, redraw_graph + 1); }

float crossover::set_filter(int b, float f, bool force) noexcept {
    if (!within_bands(b)) {
        return 0.f;
    }
    if (b > 0) {
        f = std::max(freq[b - 1] * 1.1f, f);
    }
    // The last transition in use is bands - 2 and has no upper neighbour. The limits apply in
    // sequence, so a later one wins: with three bands fresh from init(), transition 0 goes from 1
    // to 0.9 and then up to 10 Hz, and transition 1 is pushed to 11 Hz.
    if (b < bands - 2) {
        f = std::min(freq[b + 1] * 0.9f, f);
    }
    f = within(f, 10.f, 20000.f);
    if (f == freq[b] && !force) {
        return freq[b];
    }
    // Keeps the requested frequency rather than the one designed for, so a later, higher sample
    // rate can reach it again.
    freq[b] = f;

    const float q = mode == mode_lr4 ? 0.70710677f : mode == mode_lr8 ? 0.54f : 0.5f;
    const auto sr = static_cast<float>(srate);
    const float design = biquad_coeffs::stable_freq(f, sr);
    lp[0][b][0].set_lp_rbj(design, q, sr);
    hp[0][b][0].set_hp_rbj(design, q, sr);
    if (mode == mode_lr8) {
        lp[0][b][1].set_lp_rbj(design, 1.34f, sr);
        hp[0][b][1].set_hp_rbj(design, 1.34f, sr);
        // Stages 2 and 3 repeat 0 and 1, which squares the response of the first pair.
        lp[0][b][2].copy_coeffs(lp[0][b][0]);
        hp[0][b][2].copy_coeffs(hp[0][b][0]);
        lp[0][b][3].copy_coeffs(lp[0][b][1]);
        hp[0][b][3].copy_coeffs(hp[0][b][1]);
    } else {
        // LR2 runs stage 0 alone. Stages this mode does not set keep older coefficients, which
        // get_filter_count() keeps out of use.
        lp[0][b][1].copy_coeffs(lp[0][b][0]);
        hp[0][b][1].copy_coeffs(hp[0][b][0]);
    }
    for (int c = 1; c < max_channels; ++c) {
        for (int s = 0; s < max_stages; ++s) {
            lp[c][b][s].copy_coeffs(lp[0][b][s]);
            hp[c][b][s].copy_coeffs(hp[0][b][s]);
        }
    }
    redraw();
    return freq[b];
}

void crossover::set_mode(int m) noexcept {
    if (m == mode) {
        return;
    }
    // Must precede retune(), which picks Q and stages from the mode.
    mode = m;
    retune();
    redraw();
}

void crossover::set_active(int b, bool a) noexcept {
    const float value = a ? 1.f : 0.f;
    if (within_bands(b) && active[b] != value) {
        active[b] = value;
        redraw();
    }
}

void crossover::set_level(int b, float l) noexcept {
    if (within_bands(b) && level[b] != l) {
        level[b] = l;
        redraw();
    }
}

int crossover::get_filter_count() const noexcept {
    switch (mode) {
    case mode_lr4:
        return 2;
    case mode_lr8:
        return 4;
    default:
        return 1;
    }
}

void crossover::process(const float* in) noexcept {
    const int stages = get_filter_count();
    for (int c = 0; c < channels; ++c) {
        for (int b = 0; b < bands; ++b) {
            double x = in[c];
            // Low- and high-pass stages alternate, each cleared of tiny values.
            for (int s = 0; s < stages; ++s) {
                // Band b uses low-pass b and high-pass b - 1, so of three bands the middle one
                // runs through lp[1] and hp[0]. The first band has no high-pass, the last no
                // low-pass, and a single band passes unfiltered.
                if (b + 1 < bands) {
                    x = lp[c][b][s].process(x);
                    sanitize(x);
                }
                if (b >= 1) {
                    x = hp[c][b - 1][s].process(x);
                    sanitize(x);
                }
            }
            // The level is applied after the filters, so changing it leaves their state untouched.
            out[c][b] = static_cast<float>(x) * level[b];
        }
    }
}

float crossover::get_value(int c, int b) const noexcept {
    return c >= 0 && c < max_channels && within_bands(b) ? out[c][b] : 0.f;
}

bool crossover::get_graph(int subindex, int, float* data, int points, effects::cairo_iface* context,
                          int*) const noexcept {
    // The call past the last band marks the end of a drawing pass and takes one off the counter.
    if (subindex >= bands) {
        redraw_graph = std::max(0, redraw_graph - 1);
        return false;
    }
    if (subindex < 0) {
        return false;
    }
    const int stages = get_filter_count();
    const auto sr = static_cast<float>(srate);
    if (context != nullptr) {
        context->set_source_rgba(0.15f, 0.2f, 0.f, active[subindex] != 0.f ? 0.8f : 0.3f);
    }
    for (int i = 0; i < points; ++i) {
        // Halfway through the points this gives about 632 Hz; the last point stays just below 20
        // kHz.
        const auto f = static_cast<float>(20.0 * std::pow(1000.0, static_cast<double>(i) / points));
        float g = 1.f;
        for (int s = 0; s < stages; ++s) {
            if (subindex < bands - 1) {
                g *= lp[0][subindex][s].freq_gain(f, sr);
            }
            if (subindex > 0) {
                g *= hp[0][subindex - 1][s].freq_gain(f, sr);
            }
        }
        data[i] = effects::dB_grid(g * level[subindex], 256, 0.4f);
    }
    return true;
}

bool crossover::get_layers(int, int generation, unsigned int& layers) const noexcept {
    // Generation 0 gets both bits (5); later generations get 4 while a redraw is due, else 0 and
    // false.
    layers = (redraw_graph != 0 || generation == 0 ? 4u : 0u) | (generation == 0 ? 1u : 0u);
    return layers != 0;
}

}  // namespace dsp
