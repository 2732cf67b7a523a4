#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Guards that keep recursive paths out of tiny and denormal numbers: a filter
// whose state decays toward zero would otherwise spend its time in subnormal
// arithmetic, which is many times slower on most processors.
namespace dsp {

// 2^-24: far below anything audible, well above the subnormal range.
template <class T>
constexpr T small_value() noexcept {
    return T(1) / T(16777216);
}

// Sets v to 0 when its magnitude is below small_value. NaN and infinity
// compare false and are left as they are.
inline void sanitize(float& v) noexcept {
    if (std::fabs(v) < small_value<float>()) {
        v = 0.f;
    }
}

inline void sanitize(double& v) noexcept {
    if (std::fabs(v) < small_value<double>()) {
        v = 0.0;
    }
}

// Sets v to 0 unless it is a normal number: zero, subnormal, infinite and NaN
// values all become 0.
inline void sanitize_denormal(double& v) noexcept {
    if (!std::isnormal(v)) {
        v = 0.0;
    }
}

// Whether all n samples are finite (neither infinite nor NaN). One pass
// over the exponent bits with no branch per sample, which optimised builds
// turn into vector code: cheap enough for a recursive effect to look over
// every block it renders and start its state over after a bad sample.
inline bool all_finite(const float* p, std::size_t n) noexcept {
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bad |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(p[i]) & 0x7f800000u) == 0x7f800000u);
    }
    return bad == 0;
}

}  // namespace dsp
