/*
 * Exercises the ramps that take a value to a new target in a fixed number of steps. set_inertia()
 * sets the target, get() advances one step and returns the new value, step_many() advances several
 * at once, and get_last() reads without moving.
 */
#include "dsp/gain_smoothing.h"
#include "dsp/inertia.h"
#include "dsp/linear_ramp.h"

#include <gtest/gtest.h>

namespace {

TEST(GainSmoothing, RampsInSixtyFourExactSteps) {
    dsp::gain_smoothing g;
    EXPECT_EQ(g.get(), 0.f);
    g.set_inertia(1.f);
    for (int k = 1; k <= 64; ++k) {
        // The first call already returns 1/64, not the starting value. Multiples of 1/64 are exact
        // in float, so equality holds.
        EXPECT_EQ(g.get(), static_cast<float>(k) / 64.f) << k;
    }
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(g.get(), 1.f);
    }
}

TEST(GainSmoothing, LandsExactlyOnAnAwkwardTarget) {
    dsp::gain_smoothing g;
    g.set_inertia(0.3f);
    float last = 0.f;
    for (int k = 0; k < 64; ++k) {
        last = g.get();
    }
    // 0.3 / 64 has no exact float form, so summed steps could miss the target slightly; the final
    // step must give the target itself.
    EXPECT_EQ(last, 0.3f);
    EXPECT_EQ(g.get_last(), 0.3f);
}

TEST(GainSmoothing, SameTargetKeepsTheRampNewTargetRestartsIt) {
    dsp::gain_smoothing g;
    g.set_inertia(1.f);
    for (int k = 0; k < 32; ++k) {
        g.get();
    }
    g.set_inertia(1.f);  // no restart
    EXPECT_EQ(g.steps_left, 32u);
    EXPECT_EQ(g.get(), 33.f / 64.f);

    g.set_inertia(0.f);  // from 33/64 down to 0 over a full 64 steps
    EXPECT_EQ(g.steps_left, 64u);
    const float start = g.get_last();
    EXPECT_FLOAT_EQ(g.get(), start - start / 64.f);
    // One step was taken above and 62 follow here, which leaves the 64th for the check after the
    // loop.
    for (int k = 2; k < 64; ++k) {
        g.get();
    }
    EXPECT_EQ(g.get(), 0.f);
    EXPECT_EQ(g.steps_left, 0u);
}

TEST(Inertia, StepManyConsumesSlicesAndSettlesExactly) {
    dsp::inertia<dsp::linear_ramp> ramp(dsp::linear_ramp(1024), 0.f);
    ramp.set_inertia(1.f);
    ramp.step_many(1000);
    EXPECT_EQ(ramp.steps_left, 24u);
    EXPECT_FLOAT_EQ(ramp.get_last(), 1000.f / 1024.f);
    ramp.step_many(24);
    EXPECT_EQ(ramp.steps_left, 0u);
    EXPECT_EQ(ramp.get_last(), 1.f);

    ramp.set_inertia(0.25f);
    // More steps than the 1024 of the ramp: it must stop at the target and not run past it.
    ramp.step_many(5000);
    EXPECT_EQ(ramp.get_last(), 0.25f);
}

TEST(LinearRamp, StepsAreTheDistanceOverTheLength) {
    dsp::linear_ramp r(4);
    EXPECT_EQ(r.length(), 4);
    r.start_ramp(1.f, 3.f);
    EXPECT_EQ(r.ramp(1.f), 1.5f);
    // Starts from 1 again, not from the 1.5 above: the ramp keeps the step of (3 - 1) / 4 = 0.5,
    // and the caller supplies the current value.
    EXPECT_EQ(r.ramp_many(1.f, 3), 2.5f);
}

}  // namespace
