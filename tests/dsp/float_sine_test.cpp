#include "dsp/float_sine.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace {

// The rounded library sine, whose bits float_sin must give.
float librarySine(double x) {
    return static_cast<float>(std::sin(x));
}

TEST(FloatSine, GivesTheLibrarysRoundedSineBitForBit) {
    // Angles as the LFOs form them (a float number of degrees to radians),
    // a spread over every binade of -360..360 degrees.
    for (std::uint32_t bits = 0; bits < 0x43B40000u; bits += 997) {  // 0 .. 360.0f
        for (const float sign : {1.f, -1.f}) {
            const float degrees = sign * std::bit_cast<float>(bits);
            const double x = static_cast<double>(degrees) * std::numbers::pi / 180;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(dsp::float_sin(x)), std::bit_cast<std::uint32_t>(librarySine(x)))
                << degrees << " degrees";
        }
    }
    // Beyond the fast range, at the ends of it, and what is not a number.
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double x : {0.0, -0.0, 1e-300, 8.0, -8.0, std::nextafter(8.0, 9.0), 100.0, -1e6, 1e300, std::numbers::pi,
                           2 * std::numbers::pi, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        const float expected = librarySine(x);
        const float got = dsp::float_sin(x);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << x;
        } else {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << x;
        }
    }
}

}  // namespace
