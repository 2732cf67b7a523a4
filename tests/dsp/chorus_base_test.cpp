/*
 * Checks how a modulation effect turns rates, phases, levels and delays given in natural units
 * into the integers and ramps its sample loop uses. Phase and its increment are 32-bit fractions
 * of a cycle, which wrap by unsigned overflow, and delays are fixed-point sample counts. These
 * depend on the sample rate, so setup() comes before the values are read.
 */
#include "dsp/chorus_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ModulationEffect, SetupTurnsTheRateIntoAPhaseIncrement) {
    dsp::chorus_base e;
    e.set_rate(0.63f);  // before any rate: only kept
    e.set_lfo_active(0);
    e.phase = 100.0;
    e.setup(48000);
    // The increment is rate / sample rate * 2^32, cut to a whole number: 0.1 Hz at 48000 gives
    // 8947.8 and is stored as 8947.
    EXPECT_EQ(e.get_dphase().get(), 56371u);
    EXPECT_EQ(e.get_lfo_active(), 1);
    EXPECT_EQ(e.phase.get(), 0u);
    EXPECT_EQ(e.get_sample_rate(), 48000);
    EXPECT_EQ(e.get_inverse_sample_rate(), static_cast<float>(1.0 / 48000));
    e.set_rate(0.1f);
    EXPECT_EQ(e.get_dphase().get(), 8947u);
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
    // The getter reports the target at once, while the smoother is still on its way from 0.
    EXPECT_EQ(e.get_wet(), 0.5f);
    // What the engine's next samples get from the smoothers, from a copy.
    dsp::gain_smoothing wet = e.get_wet_smoother();
    dsp::gain_smoothing dry = e.get_dry_smoother();
    EXPECT_EQ(wet.get(), 0.5f / 64);
    EXPECT_EQ(dry.get(), 1.f / 64);
    wet.step_many(63);
    EXPECT_EQ(wet.get(), 0.5f);
}

// The minimum delay counts 1/65536 of a sample and the depth 1/32: 0.006 s at 48000 is 288
// samples, so 9216. Fractions are cut, negative or NaN gives 0, and too large a value stops at the
// largest int.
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
        EXPECT_EQ(e.get_min_delay_samples(), c.min_samples);
        EXPECT_EQ(e.get_mod_depth_samples(), c.depth_samples);
        // Only the derived count is limited; the setting itself reads back as given, even when
        // negative.
        EXPECT_EQ(e.get_min_delay(), c.min_delay);
    }
}

}  // namespace
