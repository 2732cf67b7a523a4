#include "dsp/simple_lfo.h"

#include "dsp/float_sine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

void simple_lfo::activate() noexcept {
    is_active = true;
    phase = 0;
}

void simple_lfo::deactivate() noexcept {
    is_active = false;
}

void simple_lfo::set_params(float f, int m, float o, unsigned int sr, float a, float w) noexcept {
    freq = f;
    mode = m;
    offset = o;
    srate = sr;
    amount = a;
    pwidth = w;
}

void simple_lfo::set_phase(float p) noexcept {
    phase = std::fabs(p);
    if (!std::isfinite(phase)) {
        phase = 0;
    } else if (phase >= 1) {
        phase = std::fmod(phase, 1.f);
    }
}

void simple_lfo::advance(unsigned int samples) noexcept {
    const float cycles = static_cast<float>(samples) * freq;
    set_phase(static_cast<float>(phase + cycles * (1.0 / srate)));
}

float simple_lfo::get_value_from_phase(float p) const noexcept {
    const float w = std::min(1.99f, std::max(0.01f, pwidth));
    float x = std::min(100.f, p / w + offset);
    if (x > 1) {
        x = std::fmod(x, 1.f);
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

bool simple_lfo::get_graph(float* data, int points, effects::cairo_iface*, int*) const noexcept {
    if (!is_active) {
        return false;
    }
    for (int i = 0; i < points; ++i) {
        data[i] = get_value_from_phase(static_cast<float>(i) / static_cast<float>(points));
    }
    return true;
}

bool simple_lfo::get_dot(float& x, float& y, int&, effects::cairo_iface*) const noexcept {
    if (!is_active) {
        return false;
    }
    x = phase;
    y = get_value_from_phase(phase);
    return true;
}

}  // namespace dsp
