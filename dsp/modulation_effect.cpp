#include "dsp/modulation_effect.h"

namespace dsp {

void modulation_effect::setup(int sr) {
    sample_rate = sr;
    inverse_sample_rate = static_cast<float>(1.0 / sr);
    phase = 0;
    lfo_active = 1;
    set_rate(get_rate());
}

void modulation_effect::set_rate(float r) noexcept {
    rate = r;
    // Computed in float, as the increment always has been; the conversion
    // to fixed point saturates, so any rate gives a defined increment.
    dphase = static_cast<double>(r / static_cast<float>(sample_rate) * 4096);
}

void modulation_effect::set_wet(float w) noexcept {
    wet = w;
    wet_smoother.set_inertia(w);
}

void modulation_effect::set_dry(float d) noexcept {
    dry = d;
    dry_smoother.set_inertia(d);
}

void modulation_effect::reset_phase(float p) noexcept {
    phase = p * 4096.0;
}

void modulation_effect::inc_phase(float p) noexcept {
    phase += fixed_point<unsigned int, 20>(p * 4096.0);
}

}  // namespace dsp
