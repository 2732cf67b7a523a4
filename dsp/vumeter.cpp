#include "dsp/vumeter.h"

#include "dsp/sanitize.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void vumeter::process(float v) noexcept {
    const float magnitude = std::fabs(v);
    // std::min and std::max keep their first argument when the other is NaN.
    level = reverse ? std::min(level, magnitude) : std::max(level, magnitude);
    if (level > 1.f) {
        // Saturates: a meter held above 1 for hours must not overflow.
        if (over_count < std::numeric_limits<int>::max()) {
            ++over_count;
        }
    } else {
        over_count = 0;
    }
    if (over_count >= 3) {
        clip = 1.f;
    }
}

void vumeter::fall(unsigned int n) noexcept {
    const double f = std::pow(static_cast<double>(falloff), n);
    level = static_cast<float>(reverse ? level / f : level * f);
    clip = static_cast<float>(clip * std::pow(static_cast<double>(clip_falloff), n));
    sanitize(level);
    sanitize(clip);
}

}  // namespace dsp
