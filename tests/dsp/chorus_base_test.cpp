#include "dsp/chorus_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ModulationEffect, SetupTurnsTheRateIntoAPhaseIncrement) {
    dsp::chorus_base e;
    e.rate = 0.63f;
    e.lfo_active = 0;
    e.phase = 100.0;
    e.setup(48000);
    EXPECT_EQ(e.dphase.get(), 56371u);
    EXPECT_EQ(e.lfo_active, 1);
    EXPECT_EQ(e.phase.get(), 0u);
    EXPECT_EQ(e.inverse_sample_rate, static_cast<float>(1.0 / 48000));
    e.set_rate(0.1f);
    EXPECT_EQ(e.dphase.get(), 8947u);
    EXPECT_EQ(e.get_rate(), 0.1f);
}

TEST(ModulationEffect, PhaseSettersWorkInCycles) {
    dsp::chorus_base e;
    e.setup(48000);
    e.reset_phase(0.25f);
    EXPECT_EQ(e.phase.get(), 1u << 30);
    e.inc_phase(0.5f);
    EXPECT_EQ(e.phase.get(), 3u << 30);
    e.inc_phase(0.5f);  // past the end of the cycle
    EXPECT_EQ(e.phase.get(), 1u << 30);
}

TEST(ModulationEffect, LevelsGlideOverSixtyFourSamples) {
    dsp::chorus_base e;
    e.setup(48000);
    e.set_wet(0.5f);
    e.set_dry(1.f);
    EXPECT_EQ(e.wet, 0.5f);
    EXPECT_EQ(e.wet_smoother.get(), 0.5f / 64);
    EXPECT_EQ(e.dry_smoother.get(), 1.f / 64);
    e.wet_smoother.step_many(63);
    EXPECT_EQ(e.wet_smoother.get(), 0.5f);
}

TEST(ChorusBase, DelaysBecomeFixedPointSampleCounts) {
    struct Case {
        int rate;
        float min_delay;
        float depth;
        int min_samples;
        int depth_samples;
    };
    const Case cases[] = {
        {44100, 0.005f, 0.0025f, 14450687, 3527},  // the float 0.005 sits just below
        {48000, 0.005f, 0.006f, 15728639, 9216},
        {192000, 0.01f, 0.01f, 125829117, 61439},  // 0.01f is a little below 0.01
        {48000, -0.001f, std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {48000, 1e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max(),
         std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        dsp::chorus_base e;
        e.setup(c.rate);
        e.set_min_delay(c.min_delay);
        e.set_mod_depth(c.depth);
        EXPECT_EQ(e.min_delay_samples, c.min_samples);
        EXPECT_EQ(e.mod_depth_samples, c.depth_samples);
        EXPECT_EQ(e.get_min_delay(), c.min_delay);
    }
}

}  // namespace
