#pragma once

#include <cstdint>
#include <limits>

namespace zov {

// Frame arithmetic that saturates instead of overflowing: frame counts and
// start frames come from callers unchecked, and a wrapped frame would turn a
// far-away end into one in the past.

constexpr std::int64_t addFrames(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

constexpr std::int64_t subtractFrames(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

// A frame position computed in single precision, truncated toward zero back
// to a whole frame; NaN gives 0 and values beyond the integer range saturate.
constexpr std::int64_t truncateFrame(float frame) noexcept {
    constexpr float kLimit = 9.2233720368547758e18f;  // 2^63, exact in float
    if (!(frame == frame)) {
        return 0;
    }
    if (frame >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (frame < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(frame);
}

}  // namespace zov
