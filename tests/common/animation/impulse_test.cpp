/*
 * Tests Impulse, a timer-driven push that is multiplied by its intensity and then added to a value
 * at each step, until it becomes too small. Tests either call animate() for single steps or
 * start() the timer and move the manual clock with ticks(). Trace hooks into the three callbacks
 * and records what they report, since the value is back at 0 once a run has ended. The expected
 * numbers follow from the default intensity of 0.75 unless a test passes another.
 */
#include "common/animation/impulse.h"
#include "tests/common/animation/manual_run_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace zov;
using ImpulseTest = zov::test::ManualRunLoopTest;
constexpr float kImpulseInterval = Impulse::kDefaultInterval;

struct Trace {
    std::vector<float> values;      // after each step
    std::vector<int> collisionsOn;  // step numbers
    int finished = 0;
    float valueWhenFinished = 0.0f;

    // The callbacks capture this, so the Trace must stay alive and in place for as long as the
    // impulse can still step.
    void attach(Impulse& impulse) {
        impulse.onAnimation = [this](Impulse& self) { values.push_back(self.getValue()); };
        impulse.onCollision = [this](Impulse&) {
            // onCollision comes before onAnimation in the same step, so that step is not in values
            // yet; hence the + 1.
            collisionsOn.push_back(static_cast<int>(values.size()) + 1);
        };
        impulse.onFinished = [this](Impulse& self) {
            ++finished;
            // Has to be read inside the callback, because the value is reset after it.
            valueWhenFinished = self.getValue();
        };
    }
};

// The pushes 0.75, 0.5625 and so on sum towards 0.75 / (1 - 0.75) = 3. Push 24 is 0.75^24, about
// 0.001003, and still counts; push 25, about 0.00075, ends the run without being added, so the
// last value is 3 - 3 * 0.75^24 = 2.99699.
TEST_F(ImpulseTest, FreePushDecaysTowardsThreeTimesItsAmount) {
    const auto impulse = Impulse::create(10, 1.0f);
    Trace trace;
    trace.attach(*impulse);
    impulse->start();
    ticks(24, kImpulseInterval);
    ASSERT_EQ(trace.values.size(), 24u);
    EXPECT_EQ(trace.finished, 0);
    EXPECT_FLOAT_EQ(trace.values[0], 0.75f) << "the push is scaled before the first step";
    EXPECT_NEAR(trace.values[23] - trace.values[22], 0.0010034f, 5e-7f) << "last push";

    ticks(1, kImpulseInterval);
    EXPECT_EQ(trace.finished, 1);
    EXPECT_NEAR(trace.valueWhenFinished, 2.99699f, 1e-5f);
    EXPECT_TRUE(impulse->isFinished());
    EXPECT_EQ(impulse->getValue(), 0.0f);
    EXPECT_EQ(impulse->getSourceValue(), 1.0f) << "kept after the run";
    EXPECT_FALSE(impulse->isTimerRunning());
    // Further ticks must add nothing, which shows that the timer is really gone.
    ticks(5, kImpulseInterval);
    EXPECT_EQ(trace.values.size(), 24u);
}

// Step 2 would reach 0.75 + 0.5625 = 1.3125, so the value stays at 0.75 and the push turns to
// -0.5625. Step 3 adds -0.421875, giving 0.328125, and the rest tends to 0.75 - 3 * 0.5625 =
// -0.9375.
TEST_F(ImpulseTest, BoundedPushBouncesOffTheMaximum) {
    const auto impulse = Impulse::create(10, 1.0f);
    impulse->setMinMax(true, -1.0f, 1.0f);
    Trace trace;
    trace.attach(*impulse);
    impulse->start();
    ticks(25, kImpulseInterval);

    ASSERT_EQ(trace.values.size(), 24u);
    EXPECT_FLOAT_EQ(trace.values[0], 0.75f);
    EXPECT_FLOAT_EQ(trace.values[1], 0.75f) << "1.3125 hit the maximum and was taken back";
    EXPECT_FLOAT_EQ(trace.values[2], 0.328125f);
    EXPECT_EQ(trace.collisionsOn, std::vector<int>{2}) << "collision before that step's onAnimation";
    for (const float value : trace.values) {
        EXPECT_GT(value, -1.0f) << "falls towards -0.9375 without a second bounce";
    }
    EXPECT_EQ(trace.finished, 1);
    EXPECT_NEAR(trace.valueWhenFinished, -0.93449f, 1e-5f);
}

TEST_F(ImpulseTest, ValueEqualToABoundCountsAsAHit) {
    // Amount 2 at intensity 0.5: the first step lands exactly on the bound 1.
    const auto impulse = Impulse::create(0, 2.0f, kImpulseInterval, 0.5f);
    impulse->setMinMax(true, -5.0f, 1.0f);
    Trace trace;
    trace.attach(*impulse);
    // Steps directly, without a timer. The push of 1 is taken back, which leaves the value at 0
    // and the push at -1.
    impulse->animate();
    EXPECT_EQ(trace.collisionsOn, std::vector<int>{1});
    EXPECT_EQ(trace.values, std::vector<float>{0.0f});
    impulse->animate();  // the push now points down: -0.5
    EXPECT_EQ(trace.values.back(), -0.5f);
}

TEST_F(ImpulseTest, SetUpStatesAndEmptyRuns) {
    const auto bare = Impulse::create();
    EXPECT_TRUE(bare->isFinished());
    Trace bareTrace;
    bareTrace.attach(*bare);
    bare->animate();
    EXPECT_EQ(bareTrace.finished, 1) << "nothing to push: ends on the first tick";
    EXPECT_TRUE(bareTrace.values.empty());

    const auto negative = Impulse::create(-3, 0.0f);
    EXPECT_FALSE(negative->isFinished()) << "negative frame counts become 0, which is set up";
    Trace negativeTrace;
    negativeTrace.attach(*negative);
    negative->start();
    ticks(3, kImpulseInterval);
    // Three ticks but one report: the run ends on the first and does not repeat.
    EXPECT_EQ(negativeTrace.finished, 1);
    EXPECT_TRUE(negative->isFinished());

    // The frame count does not limit the run: the threshold alone ends it.
    const auto five = Impulse::create(5, 1.0f);
    Trace fiveTrace;
    fiveTrace.attach(*five);
    five->start();
    ticks(30, 0.009f);
    EXPECT_EQ(fiveTrace.values.size(), 24u);
}

TEST_F(ImpulseTest, DefaultsAndTheIntervalOfTheTimer) {
    const auto impulse = Impulse::create(1, 1.0f, 0.02f);
    Trace trace;
    trace.attach(*impulse);
    impulse->start();
    impulse->start();  // replaces the first timer
    ticks(3, 0.02f);
    // Two timers running side by side would have produced six values.
    EXPECT_EQ(trace.values.size(), 3u);
    EXPECT_FLOAT_EQ(trace.values[2], 0.75f + 0.5625f + 0.421875f) << "intensity 0.75 by default";
    impulse->stop();
    EXPECT_EQ(impulse->getValue(), 0.0f);
}

TEST_F(ImpulseTest, NegativeIntensityAlternatesAndSetupMidRunKeepsTheValue) {
    const auto impulse = Impulse::create(1, 1.0f, kImpulseInterval, -0.5f);
    Trace trace;
    trace.attach(*impulse);
    impulse->animate();
    impulse->animate();
    // The push becomes -0.5, then +0.25, so the sum goes from -0.5 to -0.25.
    EXPECT_EQ(trace.values, (std::vector<float>{-0.5f, -0.25f}));
    // Without an intensity argument setup returns to 0.75 instead of keeping -0.5.
    impulse->setup(1, 1.0f);
    impulse->animate();
    EXPECT_EQ(trace.values.back(), 0.5f) << "-0.25 + 0.75: the value is not reset";
}

// Comparisons with NaN are false, so the push never counts as small enough. The running timer
// keeps the impulse alive after the local pointer is gone.
TEST_F(ImpulseTest, NotANumberPushRunsUntilStoppedAndStopReleasesIt) {
    std::weak_ptr<Impulse> watch;
    {
        const auto impulse = Impulse::create(1, std::numeric_limits<float>::quiet_NaN());
        impulse->start();
        watch = impulse;
    }
    ticks(100, kImpulseInterval);
    // Must be an ASSERT, as lock() would give a null pointer to dereference below.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->getStep(), 100);
    watch.lock()->stop();
    settle();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
