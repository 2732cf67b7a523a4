#pragma once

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

// Deterministic noise in -1..1, different per channel, from a fixed start.
inline Signal noise() {
    return [](int c, std::int64_t n) {
        std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u + static_cast<std::uint32_t>(c) * 40503u + 1u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f;
    };
}

inline Signal sine(double hz, double rate, float amplitude) {
    return [=](int, std::int64_t n) {
        return amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(n) / rate));
    };
}

}  // namespace zov::test
