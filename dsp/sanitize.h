#pragma once

#include <cmath>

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

}  // namespace dsp
