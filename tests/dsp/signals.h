#pragma once

#include <cstdint>
#include <vector>

namespace zov::test {

// Uniform noise in [-1, 1) from a fixed starting state, so every run of a
// test sees the same samples.
inline std::vector<float> makeNoise(std::size_t n, std::uint32_t seed = 22222) {
    std::vector<float> v(n);
    std::uint32_t state = seed;
    for (float& s : v) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) /
            static_cast<float>(1 << 23);
    }
    return v;
}

// A unit impulse at `at`, zeros elsewhere.
inline std::vector<float> makeImpulse(std::size_t n, std::size_t at = 0) {
    std::vector<float> v(n, 0.f);
    v.at(at) = 1.f;
    return v;
}

}  // namespace zov::test
