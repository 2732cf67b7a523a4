#pragma once

namespace effects {

// Milliseconds in seconds, as the modulated delays read their delay and
// depth: divided in double and rounded to float.
inline float delay_seconds(float ms) noexcept {
    return static_cast<float>(ms / 1000.0);
}

// One degree of LFO phase in whole turns: the stereo phase parameters are
// set in degrees.
inline constexpr float one_degree = 1.f / 360;  // 0.0027777778

}  // namespace effects
