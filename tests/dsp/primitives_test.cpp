/*
 * Pins down the small numeric helpers at their edges: rounding, clipping, fixed-point fractions
 * and the two guards that flush values to zero. The guards differ in what they let through:
 * sanitize keeps infinities and NaN, while sanitize_denormal turns both into 0.
 */
#include "dsp/primitives.h"
#include "dsp/sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_d = std::numeric_limits<double>::infinity();

TEST(Primitives, ArithmeticHelpers) {
    EXPECT_EQ(dsp::lerp(1.f, 3.f, 0.25f), 1.5f);
    EXPECT_EQ(dsp::lerp(1.0, 3.0, 0.75), 2.5);
    EXPECT_EQ(dsp::shr(-1, 4), -1);
    // The shift rounds towards minus infinity: -17 / 16 is about -1.06 and gives -2, where integer
    // division would give -1.
    EXPECT_EQ(dsp::shr(-17, 4), -2);
    EXPECT_EQ(dsp::shr(17, 4), 1);
    // Only the low 16 bits count: 0x18000 is 1.5 in 16.16, and its fraction is 0.5.
    EXPECT_EQ(dsp::fract16(0x18000u), 0.5f);
    EXPECT_EQ(dsp::fract16(0xFFFFu), 65535.f / 65536.f);
    EXPECT_EQ(dsp::clip(5, 0, 3), 3);
    EXPECT_EQ(dsp::clip(-5, 0, 3), 0);
    EXPECT_EQ(dsp::clip(2.5f, 0.f, 3.f), 2.5f);
    // Clipping does not remove a NaN, so a caller that needs a finite value must check for it
    // separately.
    EXPECT_TRUE(std::isnan(dsp::clip(nan_f, 0.f, 1.f)));

    float f = 3.f;
    double d = 4.0;
    dsp::zero(f);
    dsp::zero(d);
    EXPECT_EQ(f, 0.f);
    EXPECT_EQ(d, 0.0);
    float block[4] = {1.f, 2.f, 3.f, 4.f};
    dsp::zero(block, 3);
    EXPECT_EQ(block[2], 0.f);
    EXPECT_EQ(block[3], 4.f);
}

TEST(Primitives, RoundingFollowsTheCurrentModeAndNeverOverflows) {
    struct Case {
        float in;
        int out;
    };
    // The expected values assume the default mode, where ties go to the even neighbour: 2.5 gives
    // 2 and 3.5 gives 4.
    const Case cases[] = {
        {2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-0.4f, 0}, {1.6f, 2},
        {1e20f, std::numeric_limits<int>::max()},
        {-1e20f, std::numeric_limits<int>::min()},
        {nan_f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dsp::fastf2i_drm(c.in), c.out);
    }
}

TEST(Sanitize, SmallValueIsTwoToTheMinus24) {
    EXPECT_EQ(dsp::small_value<float>(), 5.9604645e-8f);
    EXPECT_EQ(dsp::small_value<double>(), 5.960464477539063e-8);
}

TEST(Sanitize, FlushesOnlyTinyMagnitudes) {
    struct Case {
        double in;
        bool flushed;
    };
    const Case cases[] = {
        {1e-9, true},
        {-1e-9, true},
        {5.9e-8, true},
        {5.960464477539063e-8, false},  // exactly 2^-24 stays
        {1e-3, false},
        {inf_d, false},
        {-inf_d, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        double d = c.in;
        dsp::sanitize(d);
        EXPECT_EQ(d, c.flushed ? 0.0 : c.in);
        // 2^-24 is exact in float too, so the boundary case holds for both types.
        auto f = static_cast<float>(c.in);
        dsp::sanitize(f);
        EXPECT_EQ(f, c.flushed ? 0.f : static_cast<float>(c.in));
    }
    // NaN never compares equal to itself, so it cannot be a row of the table above.
    double n = nan_d;
    dsp::sanitize(n);
    EXPECT_TRUE(std::isnan(n));
}

TEST(Sanitize, DenormalGuardKeepsOnlyNormalNumbers) {
    struct Case {
        double in;
        double out;
    };
    // The smallest normal double is about 2.2e-308, so 1e-300 stays and -1e-310 is flushed.
    const Case cases[] = {
        {0.0, 0.0},
        {std::numeric_limits<double>::denorm_min(), 0.0},
        {-1e-310, 0.0},
        {inf_d, 0.0},
        {-inf_d, 0.0},
        {nan_d, 0.0},
        {1e-300, 1e-300},
        {-2.5, -2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        double d = c.in;
        dsp::sanitize_denormal(d);
        EXPECT_EQ(d, c.out);
    }
}

}  // namespace
