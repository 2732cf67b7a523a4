#pragma once

#include <cmath>

namespace effects {

// Where a gain lands on a graph's decibel grid: log base `base` of amp,
// moved by offset. With base 256 and offset 0.4, unity gain sits at 0.4 and
// each factor of 256 (48 dB) is one unit of the graph's height.
inline float dB_grid(float amp, float base, float offset) noexcept {
    return std::log(amp) / std::log(base) + offset;
}

}  // namespace effects
