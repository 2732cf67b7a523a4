#pragma once

#include "tests/support/noise.h"

#include <cstdint>
#include <vector>

namespace zov::test {

// `n` samples of the noise stream `seed` (see noiseAt).
inline std::vector<float> makeNoise(std::size_t n, std::uint32_t seed = 22222) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = noiseAt(seed, i);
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
