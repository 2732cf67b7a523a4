/*
 * Resets a peak meter and decays its level and clip light by n samples in one step, raising the
 * per-sample factors to the nth power.
 */
#include "dsp/vumeter.h"

#include "dsp/sanitize.h"

#include <cmath>

namespace dsp {

void vumeter::reset() noexcept {
    level = reverse ? 1.f : 0.f;
    clip = 0.f;
}

void vumeter::set_reverse(bool r) noexcept {
    reverse = r;
    reset();
}

void vumeter::set_falloff(double seconds, double sample_rate) noexcept {
    falloff = seconds > 0 ? static_cast<float>(std::pow(0.1, 1 / (sample_rate * seconds))) : 0.3f;
    clip_falloff = falloff;
}

void vumeter::fall(unsigned int n) noexcept {
    // With falloff 0.5 and n = 2, f is 0.25: a level of 0.8 falls to 0.2, a reversed one of 0.2
    // rises to 0.8.
    const double f = std::pow(static_cast<double>(falloff), n);
    level = static_cast<float>(reverse ? level / f : level * f);
    clip = static_cast<float>(clip * std::pow(static_cast<double>(clip_falloff), n));
    sanitize(level);
    sanitize(clip);
}

}  // namespace dsp
