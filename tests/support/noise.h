#pragma once

#include <cstdint>

namespace zov::test {

// Uniform noise in [-1, 1): sample `n` of the stream `seed`. Each sample is a
// hash of the two, so a stream can be read at any frame, in any order and on
// any thread without state or allocation, and every run sees the same values.
inline float noiseAt(std::uint32_t seed, std::uint64_t n) noexcept {
    std::uint64_t x = n + 0x9E3779B97F4A7C15ull * (std::uint64_t{seed} + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // The top 24 bits, so every value is exact in a float.
    return static_cast<float>(static_cast<std::int32_t>(x >> 40) - (1 << 23)) / static_cast<float>(1 << 23);
}

}  // namespace zov::test
