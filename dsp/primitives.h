#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

// Small arithmetic helpers used inside the per-sample loops of every engine.
namespace dsp {

// a + (b - a) * t; used for float and double samples.
template <class T>
constexpr T lerp(T a, T b, T t) noexcept {
    return a + (b - a) * t;
}

// Arithmetic shift right: the floor of v / 2^bits, also for negative v.
constexpr int shr(int v, int bits) noexcept {
    return v >> bits;
}

// The low 16 bits of a 16.16 value as a fraction in [0, 1). Every such
// fraction is exact in float, so forming it in float gives the same value as
// forming it in double and rounding, without the conversions.
constexpr float fract16(unsigned int v) noexcept {
    return static_cast<float>(v & 0xFFFFu) * (1.f / 65536.f);
}

// x truncated toward zero; values beyond the int range saturate and NaN
// gives 0, so no input is undefined (a plain conversion would be).
inline int truncate_to_int(float x) noexcept {
    if (!(x == x)) {
        return 0;
    }
    if (x >= 2147483648.f) {
        return std::numeric_limits<int>::max();
    }
    if (x < -2147483648.f) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(x);
}

// x rounded to an integer in the current rounding mode (to nearest, ties to
// even, unless someone changed it), saturating like truncate_to_int.
inline int fastf2i_drm(float x) noexcept {
    return truncate_to_int(std::nearbyint(x));
}

// lo below the range, hi above it, x otherwise; NaN compares false both ways
// and comes back unchanged.
template <class T>
constexpr T clip(T x, T lo, T hi) noexcept {
    if (x < lo) {
        return lo;
    }
    if (x > hi) {
        return hi;
    }
    return x;
}

// The same, except that NaN comes back as lo: for settings that must end up
// inside their range whatever they were given.
template <class T>
constexpr T within(T x, T lo, T hi) noexcept {
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

inline void zero(float& v) noexcept { v = 0.f; }
inline void zero(double& v) noexcept { v = 0.0; }

template <class T>
inline void zero(T* p, unsigned int n) noexcept {
    for (unsigned int i = 0; i < n; ++i) {
        p[i] = T();
    }
}

// Reduces an index into a ring of N slots (N a power of two). Two's
// complement makes negative indexes wrap as well: wrap_around<8>(-1) is 7.
template <int N>
constexpr int wrap_around(int i) noexcept {
    static_assert(N > 0 && (N & (N - 1)) == 0, "ring lengths are powers of two");
    return static_cast<int>(static_cast<unsigned int>(i) & static_cast<unsigned int>(N - 1));
}

}  // namespace dsp
