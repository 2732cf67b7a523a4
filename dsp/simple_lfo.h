#pragma once

#include "dsp/float_sine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace effects {
class cairo_iface;
}

namespace dsp {

// A low-frequency (or audio-rate) oscillator with five waveforms: sine,
// triangle, square, saw up and saw down. Its phase runs from 0 to 1 per
// cycle; a pulse width squeezes the waveform (below 1: 1 / width periods per
// cycle) or stretches it (above 1: part of a period per cycle), then a phase
// offset moves it, and the amount scales it. The waveform is evaluated on
// demand: one sine at most per value.
//
// Thread use: setters between render calls, get_value and advance on the
// render thread; nothing here allocates or locks. The drawing queries read
// only and may run on the thread that draws while nothing else writes.
class simple_lfo {
public:
    float phase = 0;           // position in the cycle, 0 <= phase < 1
    float freq = 0;            // Hz
    float offset = 0;          // added to the phase after the pulse width
    float amount = 1;          // output amplitude
    float pwidth = 1;          // pulse width, used within 0.01 .. 1.99
    int mode = 0;              // 0 sine, 1 triangle, 2 square, 3 saw up, 4 saw down
    unsigned int srate = 48000;  // Hz
    bool is_active = false;    // drawing shows the LFO only while active

    // Restarts at phase 0 and shows the LFO in drawings.
    void activate() noexcept;
    // Hides the LFO from drawings; values and advancing are not affected.
    void deactivate() noexcept;

    // Waveform numbers outside 0..4 give the sine.
    void set_params(float freq, int mode, float offset, unsigned int srate, float amount,
                    float pwidth) noexcept;
    void set_freq(float f) noexcept { freq = f; }
    void set_mode(int m) noexcept { mode = m; }
    void set_offset(float o) noexcept { offset = o; }
    void set_amount(float a) noexcept { amount = a; }
    void set_pwidth(float w) noexcept { pwidth = w; }

    // The phase is taken by its magnitude and wrapped into 0..1; a phase
    // that is not finite (from an infinite or NaN frequency) restarts at 0.
    void set_phase(float p) noexcept {
        phase = std::fabs(p);
        if (!std::isfinite(phase)) {
            phase = 0;
        } else if (phase >= 1) {
            phase = wrap_cycle(phase);
        }
    }

    // Moves the phase on by `samples` samples at freq and srate.
    void advance(unsigned int samples) noexcept {
        const float cycles = static_cast<float>(samples) * freq;
        set_phase(static_cast<float>(phase + cycles * (1.0 / srate)));
    }

    // The value at the current phase, within -amount .. amount.
    float get_value() const noexcept { return get_value_from_phase(phase); }
    float get_value_from_phase(float p) const noexcept {
        const float w = std::min(1.99f, std::max(0.01f, pwidth));
        float x = std::min(100.f, p / w + offset);
        if (x > 1) {
            x = wrap_cycle(x);
        }
        float value;
        switch (mode) {
        case 1:  // triangle: 0, up to 1, down through 0 to -1, back to 0
            if (x > 0.75f) {
                value = (x - 0.75f) * 4 - 1;
            } else if (x > 0.5f) {
                value = -(x - 0.5f) * 4;
            } else if (x > 0.25f) {
                value = 1 - (x - 0.25f) * 4;
            } else {
                value = x * 4;
            }
            break;
        case 2:  // square
            value = x < 0.5f ? -1.f : 1.f;
            break;
        case 3:  // saw up
            value = x * 2 - 1;
            break;
        case 4:  // saw down
            value = 1 - x * 2;
            break;
        default:
            value = float_sin(x * 360 * std::numbers::pi / 180);
            break;
        }
        return value * amount;
    }

    // Drawing: one cycle of the waveform into data[0..points), false (and
    // nothing written) while inactive. The context is not used.
    bool get_graph(float* data, int points, effects::cairo_iface* context, int* mode) const noexcept;
    // Drawing: the current point of the cycle, false while inactive.
    bool get_dot(float& x, float& y, int& size, effects::cairo_iface* context) const noexcept;

private:
    // The fraction of a cycle x >= 1 stands at, fmod(x, 1): below 2 the
    // difference, exact there as fmod is, spares the call. Inline with the
    // rest of the per-sample work, which an owner's loop runs for every
    // sample of every LFO it has.
    static float wrap_cycle(float x) noexcept { return x < 2.f ? x - 1.f : std::fmod(x, 1.f); }
};

}  // namespace dsp
