#pragma once

#include <cstdint>

namespace zov {

// A value smoother that glides from currentValue to destinationValue over
// `time` samples after `delay` samples. Only its starting point is used in
// this product: the band-split filters own one each and nothing drives it.
struct Interpolator2 {
    // Jumps to `value`: both ends of the glide become `value`.
    void setInitialValue(float value) noexcept {
        currentValue = value;
        destinationValue = value;
    }

    float destinationValue = 0.5f;
    float currentValue = 0.5f;
    float increase = 0.0f;     // per sample
    std::int64_t time = 1024;  // samples
    std::int64_t delay = 0;    // samples
};

}  // namespace zov
