#pragma once

// Beats as audio-unit sample times, for the render-event lists.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace zov {

// The render-event lists count a fixed 120 beats per minute: half a second
// per beat.
inline double samplesPerBeat(double samplerate) {
    return samplerate / 2.0;
}

// `samples` truncated toward zero, or nothing when it is not a number or
// does not fit a signed 64-bit sample time.
inline std::optional<std::int64_t> truncatedSampleTime(double samples) {
    // 2^63 is exactly representable; every double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(samples) || samples >= kLimit || samples < -kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(samples);
}

// The sample time of a position in beats.
inline std::optional<std::int64_t> sampleTimeOf(double beats, double samplerate) {
    return truncatedSampleTime(beats * samplesPerBeat(samplerate));
}

}  // namespace zov
