#pragma once

#include "tests/support/noise.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace zov::test {

// The sample of channel c at host frame n. Calling one allocates nothing, so
// a pull-input block may call it on a render thread.
using Signal = std::function<float(int c, std::int64_t n)>;

inline Signal constant(float value) {
    return [value](int, std::int64_t) { return value; };
}

// Noise in -1..1, one stream per channel (see noiseAt).
inline Signal noise() {
    return [](int c, std::int64_t n) { return noiseAt(static_cast<std::uint32_t>(c), static_cast<std::uint64_t>(n)); };
}

inline Signal sine(double hz, double rate, float amplitude) {
    return [=](int, std::int64_t n) {
        return amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(n) / rate));
    };
}

}  // namespace zov::test
