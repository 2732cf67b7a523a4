/*
 * Pins the arithmetic of an unsigned 32-bit fixed-point number, used here with 20 and 25 fraction
 * bits. Conversion from double saturates at both ends, while addition and multiplication wrap, so
 * a running phase can pass its top and carry on. The checks compare raw integers, since an error
 * of one step would vanish in a floating-point tolerance.
 */
#include "dsp/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using phase20 = dsp::fixed_point<unsigned int, 20>;
using phase25 = dsp::fixed_point<unsigned int, 25>;

TEST(FixedPoint, OneIsTwoToTheFractionBits) {
    EXPECT_EQ(phase20::one(), 1048576u);
    EXPECT_EQ(phase25::one(), 33554432u);
}

TEST(FixedPoint, ConversionFromDoubleTruncatesAndSaturates) {
    struct Case {
        double in;
        unsigned int raw;
    };
    const Case cases[] = {
        {0.0, 0u},
        {1.5, 1572864u},
        {-0.5, 0u},
        {-1e300, 0u},
        {std::numeric_limits<double>::quiet_NaN(), 0u},
        {4095.999999, 4294967294u},  // truncation toward zero
        {4096.0, 4294967295u},       // saturates instead of wrapping to 0
        {1e300, 4294967295u},
        {std::numeric_limits<double>::infinity(), 4294967295u},
        {0.63 / 48000 * 4096, 56371u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        phase20 assigned;
        // Assignment and construction have to convert alike, so both are checked.
        assigned = c.in;
        EXPECT_EQ(assigned.get(), c.raw);
        EXPECT_EQ(phase20(c.in).get(), c.raw);
    }
    EXPECT_EQ(phase25(0.25).get(), 8388608u);
    // With 25 fraction bits 7 remain for the integer, so 128 is already too large and saturates.
    EXPECT_EQ(phase25(128.0).get(), 4294967295u);
}

TEST(FixedPoint, IntegerAndFractionParts) {
    const phase20 p(1.75);
    EXPECT_EQ(p.ipart(), 1u);
    EXPECT_EQ(p.fpart<14>(), 12288u);  // 0.75 of 16384
    phase20 top;
    top.set(0xFFFFFFFFu);
    EXPECT_EQ(top.ipart(), 4095u);
    // The fraction is cut to its top 14 bits, not rounded; rounding would give 16384, a whole
    // step.
    EXPECT_EQ(top.fpart<14>(), 16383u);
    const phase25 r(127.5);
    EXPECT_EQ(r.ipart(), 127u);
    EXPECT_EQ(r.fpart<14>(), 8192u);
}

TEST(FixedPoint, AdditionAndMultiplicationWrapAtThirtyTwoBits) {
    phase20 p(4095.5);
    p += phase20(1.0);
    EXPECT_EQ(p.get(), phase20(0.5).get());
    EXPECT_EQ((phase20(4095.5) + phase20(1.0)).get(), phase20(0.5).get());
    EXPECT_EQ((phase20(1024.0) * 4).get(), 0u);
    EXPECT_EQ((phase20(1024.0) * 3).get(), phase20(3072.0).get());
    // Multiplying by -1 gives 2^32 - 2^20, the unsigned form of minus one.
    EXPECT_EQ((phase20(1.0) * -1).get(), 4294967295u - 1048575u);
    EXPECT_EQ(phase20::rebase(phase20(2.0)), 2097152u);
}

TEST(FixedPoint, LerpByFractionInIntegerArithmetic) {
    struct Case {
        unsigned int raw;  // phase; only its fraction matters
        int a;
        int b;
        int expected;
    };
    const Case cases[] = {
        {0u, 123, 456, 123},                // fraction 0 returns a exactly
        {0xFFFFFu, -65535, 65535, 65527},   // largest fraction, shifted down
        {0xFFFFFu, 65535, -65535, -65528},  // arithmetic shift floors negatives
        {0x80000u, 0, 100, 50},
        {0x80000u, 0, -101, -51},
        {0x7FFFFu + 0x100000u * 7, 10, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        phase20 p;
        p.set(c.raw);
        // Computes a + ((b - a) * fraction >> 14). For -65535 to 65535 the product is 131070 *
        // 16383 = 2147319810, which still fits a 32-bit int.
        EXPECT_EQ((p.lerp_by_fract_int<int, 14, int>(c.a, c.b)), c.expected);
    }
}

}  // namespace
