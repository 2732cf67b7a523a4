/*
 * Checks the level and the clip light of the meter through its public fields. Samples go in one at
 * a time through process, and fall then lets the held level decay over a given number of samples
 * at the rate set_falloff chose. A reversed meter takes the same calls but holds minima and rises.
 */
#include "dsp/vumeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Vumeter, HoldsThePeakAndFallsTwentyDecibelsPerFallTime) {
    dsp::vumeter m;
    m.set_falloff(1.0, 48000);
    for (int i = 0; i < 100; ++i) {
        m.process(i % 2 ? 0.5f : -0.25f);
    }
    EXPECT_EQ(m.level, 0.5f);
    // 48000 samples at 48000 Hz are one full fall time, so the level is multiplied by 0.1: 0.5
    // becomes 0.05.
    m.fall(48000);
    EXPECT_NEAR(m.level, 0.05f, 1e-4);
    // A NaN must not reach the held level, because multiplying it by the decay would keep it NaN.
    m.process(std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR(m.level, 0.05f, 1e-4);
}

TEST(Vumeter, FallTimeOfZeroFallsFast) {
    dsp::vumeter m;
    m.set_falloff(0.0, 48000);
    EXPECT_EQ(m.falloff, 0.3f);
    EXPECT_EQ(m.clip_falloff, 0.3f);
}

TEST(Vumeter, ClipLightNeedsThreeConsecutiveOvers) {
    struct Case {
        std::initializer_list<float> samples;
        bool lit;
    };
    const Case cases[] = {
        {{1.5f, 1.5f}, false},
        {{1.5f, -1.2f, 1.1f}, true},
        {{1.5f, 1.5f, 0.5f}, true},  // the held level stays above 1
    };
    for (const Case& c : cases) {
        dsp::vumeter m;
        for (const float s : c.samples) {
            m.process(s);
        }
        EXPECT_EQ(m.clip > 0.f, c.lit);
    }
    dsp::vumeter dropped;
    dropped.process(1.5f);
    dropped.process(1.5f);
    dropped.fall(100000);  // the level falls below 1, the count restarts
    dropped.process(0.1f);
    dropped.process(1.5f);
    EXPECT_EQ(dropped.clip, 0.f);
}

TEST(Vumeter, ReversedMeterTracksMinimaAndRisesBack) {
    dsp::vumeter m;
    m.set_reverse(true);
    EXPECT_EQ(m.level, 1.f);
    m.process(0.5f);
    m.process(-0.25f);
    m.process(0.75f);
    EXPECT_EQ(m.level, 0.25f);
    m.set_falloff(1.0, 100);
    // One full fall time in reverse multiplies by 10, so 0.25 becomes 2.5.
    m.fall(100);
    EXPECT_NEAR(m.level, 2.5f, 1e-4);  // not limited to 1 here
}

}  // namespace
