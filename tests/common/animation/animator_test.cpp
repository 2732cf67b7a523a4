/*
 * Checks a single animator: how it steps a value from source to destination along an easing curve,
 * and what it reports on the way. A run of N frames reports N values through onAnimation, each
 * taken before the step, and one more tick sets the destination and calls onFinished, or onLoop
 * when looped. A Recorder turns these calls into a list of strings that tests compare with the
 * output of a() and f(). Ticks come either from direct animate() calls or from the animator's
 * timer, which ticks() moves on. Other tests cover rewind, reverse, undo, restarts from callbacks,
 * lifetime and the choice of curve.
 */
#include "common/animation/animator.h"
#include "tests/common/animation/curves.h"
#include "tests/common/animation/manual_run_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zov;
using AnimatorTest = zov::test::ManualRunLoopTest;

// Everything an animator reports, in order: "a:<value>", "f:<value>", "loop".
struct Recorder {
    std::vector<std::string> events;
    std::vector<float> values;  // the onAnimation values

    // Takes over all three handlers, so a test that needs one of its own must assign it after this
    // call.
    void attach(Animator& animator) {
        animator.onAnimation = [this](Animator&, float value) {
            events.push_back("a:" + std::to_string(value));
            values.push_back(value);
        };
        animator.onFinished = [this](Animator&, float value) {
            events.push_back("f:" + std::to_string(value));
        };
        animator.onLoop = [this](Animator&) { events.push_back("loop"); };
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& event : events) {
            // rfind() with position 0 can match only at the very start, so this tests for a prefix
            // without searching the whole string.
            n += event.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// Must format exactly as Recorder does, because events are compared as text.
std::string a(float value) { return "a:" + std::to_string(value); }
std::string f(float value) { return "f:" + std::to_string(value); }

TEST_F(AnimatorTest, NewAnimatorIsNotSetUpAndIgnoresTicks) {
    const auto animator = Animator::create();
    Recorder recorder;
    recorder.attach(*animator);
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(animator->getValue(), 0.0f);
    // A fresh animator has an interval of 0.005, while rewind() leaves 0.009, as a later test
    // shows.
    EXPECT_EQ(animator->getInterval(), 0.005f);
    animator->animate();
    animator->start();
    // Neither a direct tick nor a started timer can move an animator that has no run to play.
    ticks(5, 0.005f);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(animator->getValue(), 0.0f);
    animator->stop();
}

TEST_F(AnimatorTest, RunOfNFramesTakesNPlusOneTicks) {
    const auto animator = Animator::create(0.0f, 1.0f, 320, 0.009f, EnumEasing::EASING_easeOutExpo);
    Recorder recorder;
    recorder.attach(*animator);
    bool stoppedBeforeFinished = false;
    // Replaces the recorder's handler to look at the state from inside the callback: the run must
    // already count as finished and the timer be stopped, which is what lets a handler start a new
    // run.
    animator->onFinished = [&](Animator& self, float value) {
        stoppedBeforeFinished = self.isFinished() && !self.isTimerRunning();
        recorder.events.push_back(f(value));
    };
    EXPECT_FALSE(animator->isFinished()) << "set up, not started";

    for (int tick = 0; tick < 320; ++tick) {
        animator->animate();
    }
    ASSERT_EQ(recorder.values.size(), 320u);
    EXPECT_EQ(recorder.count("f:"), 0);
    // The value of tick k + 1 is the curve at step k, so the first report is the source value and
    // the last one is step 319, not the destination.
    for (std::int64_t k = 0; k < 320; ++k) {
        EXPECT_EQ(recorder.values[static_cast<std::size_t>(k)], easing::easeOutExpo(k, 0.0f, 1.0f, 320))
            << "onAnimation reports the value before each step";
    }

    animator->animate();
    EXPECT_EQ(recorder.events.back(), f(1.0f));
    EXPECT_EQ(recorder.count("f:"), 1);
    EXPECT_TRUE(stoppedBeforeFinished);
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(animator->getValue(), 1.0f);

    animator->animate();
    // 320 values and one finish make 321 events.
    EXPECT_EQ(recorder.events.size(), 321u) << "a finished animator stays quiet";
}

// The editor's information banner: fade in from the current opacity to 1
// over 320 frames (OutExpo), then out to 0 over 120 frames (InExpo). The
// editor drops its reference in each onFinished; only the running timer
// keeps an animator alive.
TEST_F(AnimatorTest, BannerFadesInAndOutOnTimersThatKeepTheAnimatorsAlive) {
    struct Banner {
        float opacity = 0.0f;
        float scale = 0.0f;
        std::shared_ptr<Animator> animator;  // the editor's reference
        int fadeInsFinished = 0;
        bool hidden = false;
    } banner;
    const auto baseline = Animator::classCount();
    std::weak_ptr<Animator> fadeInWatch;
    std::weak_ptr<Animator> fadeOutWatch;

    // Both fields follow the same value, as the banner fades and scales together.
    const auto show = [&](float value) {
        banner.opacity = value;
        banner.scale = value;
    };
    {
        auto fadeIn = Animator::create(banner.opacity, 1.0f, 320, 0.009f,
                                       EnumEasing::EASING_easeOutExpo);
        fadeIn->onAnimation = [&](Animator&, float value) { show(value); };
        fadeIn->onFinished = [&](Animator&, float value) {
            ++banner.fadeInsFinished;
            // Must come before the fade-out is created. The last onAnimation value was step 319,
            // just below 1; this sets the opacity to exactly 1, which create() below then reads as
            // its source.
            show(value);
            banner.animator.reset();
            auto fadeOut = Animator::create(banner.opacity, 0.0f, 120, 0.009f,
                                            EnumEasing::EASING_easeInExpo);
            fadeOut->onAnimation = [&](Animator&, float v) { show(v); };
            fadeOut->onFinished = [&](Animator&, float v) {
                show(v);
                banner.animator.reset();
                banner.hidden = true;
            };
            fadeOut->start();
            // Only a weak reference is kept, so after this handler returns nothing but the timer
            // holds the fade-out.
            fadeOutWatch = fadeOut;
        };
        fadeIn->start();
        fadeInWatch = fadeIn;
    }
    // The local pointer ended with the block, so the one extra instance must be owned by the
    // timer.
    EXPECT_EQ(Animator::classCount(), baseline + 1) << "held by its timer alone";

    // One tick short of the end: 320 frames need 321 ticks, and the last reported value is step
    // 319.
    ticks(320, 0.009f);
    EXPECT_EQ(banner.fadeInsFinished, 0);
    EXPECT_EQ(banner.opacity, easing::easeOutExpo(319, 0.0f, 1.0f, 320));
    EXPECT_LT(banner.opacity, 1.0f);
    ASSERT_FALSE(fadeInWatch.expired());

    ticks(1, 0.009f);
    EXPECT_EQ(banner.fadeInsFinished, 1);
    EXPECT_EQ(banner.opacity, 1.0f);
    EXPECT_EQ(banner.scale, 1.0f);
    ASSERT_FALSE(fadeOutWatch.expired());

    // The fade-out was started during the previous tick and gets its first tick on the next one.
    // After 120 ticks it has therefore reported step 119, and tick 121 hides the banner. The
    // change is 0 - 1 = -1.
    ticks(120, 0.009f);
    EXPECT_FALSE(banner.hidden);
    EXPECT_EQ(banner.opacity, easing::easeInExpo(119, 1.0f, -1.0f, 120)) << "InExpo drops late";
    ticks(1, 0.009f);
    EXPECT_TRUE(banner.hidden);
    EXPECT_EQ(banner.opacity, 0.0f);
    EXPECT_EQ(banner.fadeInsFinished, 1) << "onFinished comes once";

    // The expiry checks come after settle(), once the run loop has dealt with the ended timers.
    settle();
    EXPECT_TRUE(fadeInWatch.expired());
    EXPECT_TRUE(fadeOutWatch.expired());
    EXPECT_EQ(Animator::classCount(), baseline);
}

TEST_F(AnimatorTest, NegativeFramesOrNoChangeEndOnTheFirstTick) {
    struct Case {
        float source, destination;
        std::int64_t frames;
        std::int64_t frameCount;  // what rewind() will use
    };
    // A negative length is clamped to 0, and so is the length of a run whose source equals its
    // destination. The requested count is kept separately: 10 frames from 0.5 to 0.5 give a length
    // of 0 and a frame count of 10.
    const Case cases[] = {{0.0f, 1.0f, -5, -5}, {0.5f, 0.5f, 10, 10}, {0.0f, 1.0f, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.frames);
        const auto animator = Animator::create(k.source, k.destination, k.frames);
        Recorder recorder;
        recorder.attach(*animator);
        EXPECT_EQ(animator->getFrames(), 0);
        EXPECT_EQ(animator->getFrameCount(), k.frameCount);
        animator->animate();
        // No onAnimation comes first: a run of length 0 goes straight to onFinished with the
        // destination.
        EXPECT_EQ(recorder.events, std::vector<std::string>{f(k.destination)});
        EXPECT_TRUE(animator->isFinished());
    }
    const auto clamped = Animator::create(0.0f, 1.0f, -5);
    clamped->animate();
    clamped->rewind();
    EXPECT_EQ(clamped->getFrames(), 0) << "a rewound run keeps the clamped length";
}

TEST_F(AnimatorTest, LoopedRunTurnsAtEachEndAndNeverFinishes) {
    const auto animator = Animator::create(0.0f, 1.0f, 3, 0.009f, EnumEasing::EASING_easeInQuad);
    animator->looped = true;
    Recorder recorder;
    recorder.attach(*animator);
    animator->start();
    // One direction takes 4 ticks, three that report values and one that turns round, so 12 ticks
    // cover up, down and up again.
    ticks(12, 0.009f);

    const auto up = [](std::int64_t t) { return easing::easeInQuad(t, 0.0f, 1.0f, 3); };
    // On the way down source and destination have changed places, so the curve starts at 1 with a
    // change of -1. It eases in again rather than replaying the way up in reverse.
    const auto down = [](std::int64_t t) { return easing::easeInQuad(t, 1.0f, -1.0f, 3); };
    const std::vector<std::string> expected = {
        a(0.0f), a(up(1)), a(up(2)), "loop",  // the value is set to 1 before the turn
        a(1.0f), a(down(1)), a(down(2)), "loop",
        a(0.0f), a(up(1)), a(up(2)), "loop",
    };
    EXPECT_EQ(recorder.events, expected);

    // Clearing the flag lets the next end finish the run.
    animator->looped = false;
    // The third turn left the animator at 1 and heading for 0, so four more ticks end this run at
    // 0.
    ticks(4, 0.009f);
    EXPECT_EQ(recorder.events.back(), f(0.0f));
    EXPECT_EQ(recorder.count("f:"), 1);
    EXPECT_FALSE(animator->isTimerRunning());
}

TEST_F(AnimatorTest, StopClearsLoopedAndReleasesTheTimer) {
    std::weak_ptr<Animator> watch;
    {
        const auto animator = Animator::create(0.0f, 1.0f, 3);
        animator->looped = true;
        animator->start();
        watch = animator;
    }
    // Twenty ticks are several times the 4 that a run of 3 frames takes, so only the loop can have
    // kept it going.
    ticks(20, 0.009f);
    ASSERT_FALSE(watch.expired()) << "a looped animator runs until stopped";
    watch.lock()->stop();
    // Clearing the flag means a later run of the same animator ends normally unless looped is set
    // again.
    EXPECT_FALSE(watch.lock()->looped);
    EXPECT_TRUE(watch.lock()->isFinished());
    settle();
    EXPECT_TRUE(watch.expired());
}

TEST_F(AnimatorTest, RewindRunsLinearlyFromTheSourceWithTheOriginalFrameCount) {
    const auto animator = Animator::create(2.0f, 4.0f, 4, 0.02f, EnumEasing::EASING_easeOutCubic);
    animator->animate();
    animator->animate();
    // Neither this type nor the one from create() survives the rewind, which goes back to easeNone
    // and to an interval of 0.009.
    animator->setType(EnumEasing::EASING_easeInQuad);
    animator->rewind();
    EXPECT_EQ(animator->getType(), EnumEasing::EASING_easeNone);
    EXPECT_EQ(animator->getInterval(), 0.009f);
    Recorder recorder;
    recorder.attach(*animator);
    for (int tick = 0; tick < 5; ++tick) {
        animator->animate();
    }
    // Linear from 2 to 4 over 4 frames is 2 / 4 = 0.5 a step. Four reports and the finish show
    // that the two steps taken before the rewind are forgotten.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{a(2.0f), a(2.5f), a(3.0f), a(3.5f), f(4.0f)}));
}

TEST_F(AnimatorTest, ReverseHalfwayRunsBackFromTheFormerDestination) {
    const auto animator = Animator::create(0.0f, 1.0f, 4);
    animator->animate();
    animator->animate();
    EXPECT_EQ(animator->getValue(), 0.5f);
    // Swaps source and destination and starts again at step 0, so the value jumps from 0.5 to 1
    // and takes all 4 frames back to 0 instead of returning from the halfway point.
    animator->reverse();
    EXPECT_EQ(animator->getStep(), 0);
    EXPECT_EQ(animator->getSourceValue(), 1.0f);
    EXPECT_EQ(animator->getDestinationValue(), 0.0f);
    Recorder recorder;
    recorder.attach(*animator);
    for (int tick = 0; tick < 5; ++tick) {
        animator->animate();
    }
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{a(1.0f), a(0.75f), a(0.5f), a(0.25f), f(0.0f)}));
}

TEST_F(AnimatorTest, UndoJumpsToTheEndAtOnce) {
    const auto animator = Animator::create(0.2f, 0.8f, 100, 0.009f, EnumEasing::EASING_easeInOutSine);
    Recorder recorder;
    recorder.attach(*animator);
    animator->start();
    ticks(10, 0.009f);
    // Drops the reports of the first 10 ticks, so what remains comes from undo() alone.
    recorder.events.clear();

    animator->undo();
    // The run reports its source value once more, not the value it had reached, and then finishes
    // on the destination. The remaining frames are skipped.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{a(0.2f), f(0.8f)}));
    EXPECT_FALSE(animator->isTimerRunning());
    ticks(10, 0.009f);
    EXPECT_EQ(recorder.events.size(), 2u);

    // Looped, the end turns the run round instead.
    const auto looped = Animator::create(0.0f, 1.0f, 10);
    looped->looped = true;
    Recorder loopRecorder;
    loopRecorder.attach(*looped);
    looped->undo();
    // The same two ticks as above, but the end becomes a turn: the former destination 1 is now the
    // source and the animator can go on.
    EXPECT_EQ(loopRecorder.events, (std::vector<std::string>{a(0.0f), "loop"}));
    EXPECT_FALSE(looped->isFinished());
    EXPECT_EQ(looped->getSourceValue(), 1.0f);

    // No change: the first tick already ends it.
    const auto still = Animator::create(0.3f, 0.3f, 10);
    Recorder stillRecorder;
    stillRecorder.attach(*still);
    still->undo();
    EXPECT_EQ(stillRecorder.events, std::vector<std::string>{f(0.3f)});
}

TEST_F(AnimatorTest, ClassCountFollowsConstructionAndDestruction) {
    // Counts are compared with a baseline, so animators that live elsewhere do not disturb the
    // test.
    const auto baseline = Animator::classCount();
    {
        const auto first = Animator::create();
        const auto second = Animator::create(0.0f, 1.0f, 10);
        // Instances built without create() are counted too.
        const Animator onTheStack;
        EXPECT_EQ(Animator::classCount(), baseline + 3);
    }
    EXPECT_EQ(Animator::classCount(), baseline);
}

TEST_F(AnimatorTest, IntervalIsReadWhenTheTimerStarts) {
    // With 1000 frames, the 40 or so ticks of this test stay far from the end, so the number of
    // reports depends on the timers alone.
    const auto animator = Animator::create(0.0f, 1.0f, 1000, 0.009f);
    Recorder recorder;
    recorder.attach(*animator);
    animator->start();
    animator->setInterval(0.02f);
    ticks(10, 0.009f);
    EXPECT_EQ(recorder.values.size(), 10u) << "the running timer keeps its period";

    // A second start replaces the running timer: the new period, and never
    // two timers ticking the same animator.
    animator->start();
    recorder.values.clear();
    ticks(10, 0.02f);
    // A surviving first timer would add its own reports on top of these 10.
    EXPECT_EQ(recorder.values.size(), 10u);
    animator->start();
    animator->start();
    recorder.values.clear();
    ticks(10, 0.02f);
    EXPECT_EQ(recorder.values.size(), 10u);
    animator->stop();
}

TEST_F(AnimatorTest, CallbacksMayStopOrRestartTheAnimator) {
    const auto animator = Animator::create(0.0f, 1.0f, 10);
    Recorder recorder;
    recorder.attach(*animator);
    animator->onAnimation = [&](Animator& self, float value) {
        recorder.values.push_back(value);
        // The reports so far are 0, 0.1 and 0.2. Stopping during the third must suppress the step
        // that would follow it, or the value would move on to 0.3.
        if (recorder.values.size() == 3) {
            self.stop();
        }
    };
    animator->start();
    ticks(20, 0.009f);
    EXPECT_EQ(recorder.values.size(), 3u);
    EXPECT_EQ(animator->getValue(), 0.2f) << "a run stopped from its callback takes no further step";
    EXPECT_TRUE(animator->isFinished());

    // Restarting from onFinished: the editor's pattern of chaining runs.
    int runs = 0;
    // Handlers are optional: the runs below go through without one here.
    animator->onAnimation = nullptr;
    animator->onFinished = [&](Animator& self, float) {
        // Starts a new run after the first and the second finish but not after the third, so the
        // sequence ends by itself.
        if (++runs < 3) {
            self.setup(0.0f, 1.0f, 4);
            self.start();
        }
    };
    animator->setup(0.0f, 1.0f, 4);
    animator->start();
    // Each run of 4 frames takes 5 ticks, and a run started in onFinished begins on the next tick,
    // so three runs fit exactly into 15.
    ticks(3 * 5, 0.009f);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(animator->isTimerRunning());
}

TEST_F(AnimatorTest, EveryCaseBindsItsCurve) {
    for (const auto& curve : zov::test::kCurves) {
        SCOPED_TRACE(curve.name);
        // The run goes from 1 to -1, so the curves are given a change of -1 - 1 = -2. A falling
        // range also shows that source and change are passed in the right places.
        const auto animator = Animator::create(1.0f, -1.0f, 6, 0.009f, curve.type);
        // The value is read after each tick, so it belongs to step 1 to 6. The seventh tick, which
        // would set the destination itself, is left out so that step 6 still shows the curve's own
        // result.
        for (std::int64_t step = 1; step <= 6; ++step) {
            animator->animate();
            EXPECT_EQ(animator->getValue(), curve.function(step, 1.0f, -2.0f, 6));
        }
    }
    const auto last = Animator::create(1.0f, -1.0f, 6, 0.009f, EnumEasing::EASING_easeLast);
    last->animate();
    EXPECT_EQ(last->getValue(), easing::easeNone(1, 1.0f, -2.0f, 6)) << "easeLast is linear";
}

TEST_F(AnimatorTest, ElasticAndBackCurvesCanBeOverridden) {
    // A subclass that replaces the In curve changes it in the OutIn form too.
    struct Flat : Animator {
        float easeInElastic(std::int64_t, float sourceValue, float, std::int64_t) override {
            return sourceValue;
        }
        float easeInBack(std::int64_t, float sourceValue, float, std::int64_t) override {
            return sourceValue;
        }
    };
    for (const auto type : {EnumEasing::EASING_easeOutInElastic, EnumEasing::EASING_easeOutInBack}) {
        // Built with make_shared because the override works only on a real Flat object; create()
        // returns a plain Animator.
        const auto animator = std::make_shared<Flat>();
        animator->setup(0.0f, 1.0f, 8, 0.009f, type);
        std::vector<float> values;
        animator->onAnimation = [&](Animator&, float value) { values.push_back(value); };
        for (int tick = 0; tick < 8; ++tick) {
            animator->animate();
        }
        // The ninth tick ends the run and reports through onFinished, so the list still holds 8
        // values.
        animator->animate();
        ASSERT_EQ(values.size(), 8u);
        // Of the 8 frames, the second half plays the In curve from the midpoint 0.5. The override
        // returns its source unchanged, so the value rests there. Step 4 is the midpoint itself,
        // which is why the check begins at 5.
        for (std::size_t k = 5; k < 8; ++k) {
            EXPECT_EQ(values[k], 0.5f) << "second half held at the midpoint by the override";
        }
    }
    const auto plain = std::make_shared<Flat>();
    plain->setup(0.0f, 1.0f, 8, 0.009f, EnumEasing::EASING_easeInElastic);
    plain->animate();
    plain->animate();
    // The plain In type goes through the same override, so the value stays at the source 0 after
    // two steps.
    EXPECT_EQ(plain->getValue(), 0.0f);
}

}  // namespace
