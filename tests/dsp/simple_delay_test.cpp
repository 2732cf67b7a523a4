#include "dsp/primitives.h"
#include "dsp/simple_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(WrapAround, MasksIntoTheRing) {
    EXPECT_EQ(dsp::wrap_around<8>(-1), 7);
    EXPECT_EQ(dsp::wrap_around<8>(8), 0);
    EXPECT_EQ(dsp::wrap_around<8>(9), 1);
    EXPECT_EQ(dsp::wrap_around<4096>(-4097), 4095);
}

TEST(SimpleDelay, FreshLineReadsSilenceEverywhere) {
    const dsp::simple_delay<8, float> line;
    for (int delay = 0; delay < 8; ++delay) {
        float out = -1.f;
        line.get_interp(out, delay, 0.5f);
        EXPECT_EQ(out, 0.f) << delay;
    }
}

TEST(SimpleDelay, TapsCountFromTheNewestSampleTowardOlderOnes) {
    dsp::simple_delay<8, float> line;
    line.put(1.f);
    line.put(2.f);
    line.put(3.f);
    struct Case {
        int delay;
        float frac;
        float expected;
    };
    const Case cases[] = {
        {1, 0.f, 3.f},   // delay 1 is the sample just put
        {1, 0.5f, 2.5f}, // the fraction moves toward the older sample
        {1, 1.f, 2.f},   // the upper fraction limit reaches it
        {2, 0.f, 2.f},
        {3, 0.25f, 0.75f},
        {0, 0.f, 0.f},   // the oldest slot, the next one to be overwritten
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        float out = -1.f;
        line.get_interp(out, c.delay, c.frac);
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(line.get_interp_1616(98304u), 2.5f);  // 1.5 in 16.16
    EXPECT_EQ(line.get_interp_1616(0x1FFFFu), 3.f - (65535.f / 65536.f));
}

TEST(SimpleDelay, DelayZeroReadsTheOldestSampleOfAFullRing) {
    dsp::simple_delay<8, float> line;
    for (int i = 1; i <= 11; ++i) {
        line.put(static_cast<float>(i));
    }
    float out = 0.f;
    line.get_interp(out, 0, 0.f);
    EXPECT_EQ(out, 4.f);  // 11 puts into 8 slots: 4..11 remain
    line.get_interp(out, 7, 0.f);
    EXPECT_EQ(out, 5.f);
    line.reset();
    line.get_interp(out, 1, 0.f);
    EXPECT_EQ(out, 0.f);
    EXPECT_EQ(line.position(), 0);
}

TEST(SimpleDelay, ARunEqualsItsSamplesPutOneByOne) {
    // Runs of 0 to 8 samples into an 8-slot ring, most of them wrapping.
    dsp::simple_delay<8, float> by_run;
    dsp::simple_delay<8, float> by_put;
    float next = 1.f;
    for (int n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const float first = next;
        by_run.put_run(n, [first](int i) { return first + static_cast<float>(i); });
        for (int i = 0; i < n; ++i) {
            by_put.put(next++);
        }
        ASSERT_EQ(by_run.position(), by_put.position());
        for (int d = 0; d < 8; ++d) {
            float a = 0.f;
            float b = 0.f;
            by_run.get_interp(a, d, 0.f);
            by_put.get_interp(b, d, 0.f);
            ASSERT_EQ(a, b) << d;
        }
    }
}

TEST(SimpleDelay, HalfSampleTapOfASineHasTheLinearInterpolationResponse) {
    // Linear interpolation halfway between samples is a two-tap average with
    // magnitude |cos(w / 2)|: at a quarter of the sample rate, cos(pi / 4).
    dsp::simple_delay<1024, float> line;
    const double w = std::numbers::pi / 2;
    double power = 0.0;
    for (int n = 0; n < 2000; ++n) {
        line.put(static_cast<float>(std::sin(w * n + 0.3)));
        if (n >= 1000) {  // a whole number of 4-sample periods
            const double y = line.get_interp_1616(0x38000u);  // 3.5
            power += y * y;
        }
    }
    EXPECT_NEAR(std::sqrt(2 * power / 1000), std::cos(std::numbers::pi / 4), 1e-6);
}

}  // namespace
