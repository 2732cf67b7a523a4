/*
 * Sets the oscillator's state and draws it through get_value_from_phase, the function that
 * get_value uses too.
 */
#include "dsp/simple_lfo.h"

namespace dsp {

void simple_lfo::activate() noexcept {
    is_active = true;
    phase = 0;
}

void simple_lfo::deactivate() noexcept {
    is_active = false;
}

// Leaves the phase alone, so the cycle runs on.
void simple_lfo::set_params(float f, int m, float o, unsigned int sr, float a, float w) noexcept {
    freq = f;
    mode = m;
    offset = o;
    srate = sr;
    amount = a;
    pwidth = w;
}

bool simple_lfo::get_graph(float* data, int points, effects::cairo_iface*, int*) const noexcept {
    if (!is_active) {
        return false;
    }
    for (int i = 0; i < points; ++i) {
        // Four points sample phases 0, 0.25, 0.5 and 0.75; phase 1 is left out.
        data[i] = get_value_from_phase(static_cast<float>(i) / static_cast<float>(points));
    }
    return true;
}

bool simple_lfo::get_dot(float& x, float& y, int&, effects::cairo_iface*) const noexcept {
    if (!is_active) {
        return false;
    }
    // The phase before pulse width and offset, matching get_graph's horizontal axis.
    x = phase;
    y = get_value_from_phase(phase);
    return true;
}

}  // namespace dsp
