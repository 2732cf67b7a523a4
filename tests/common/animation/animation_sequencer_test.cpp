/*
 * Checks how a sequencer lays animators out on a common frame axis and plays them from a single
 * timer. A Timeline owns the sequencer under test and hooks its callbacks, so that driven
 * animators and finished runs are logged as frame numbers. Tests usually add animators through
 * place(), move the run loop on with ticks(), then compare the log with range(). An animator's end
 * frame is its start frame plus its length, and the largest end frame added so far decides where
 * the run ends.
 */
#include "common/animation/animation_sequencer.h"
#include "platform/line_sink.h"
#include "tests/common/animation/manual_run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

using namespace zov;
using AnimationSequencerTest = zov::test::ManualRunLoopTest;
// Passing the sequencer's own period to ticks() makes one tick of the loop equal one frame.
constexpr float kSequencerInterval = AnimationSequencer::kDefaultInterval;

// Records on which frames the sequencer drove each animator.
struct Timeline {
    std::shared_ptr<AnimationSequencer> sequencer = AnimationSequencer::create();
    // Asking operator[] for an animator that was never driven creates an empty entry, so tests can
    // check empty() on it directly.
    std::map<const Animator*, std::vector<std::int64_t>> drivenOn;
    std::vector<std::int64_t> finishedOn;

    // The handlers capture this, so a Timeline must stay where it was built: a copy would share
    // the sequencer while the events still went into the original.
    Timeline() {
        sequencer->onAnimation = [this](AnimationSequencer& s, const std::shared_ptr<Animator>& a) {
            drivenOn[a.get()].push_back(s.getCurrentFrame());
        };
        sequencer->onFinished = [this](AnimationSequencer& s) {
            // The frame has to be read inside the callback, because the sequencer returns to frame
            // 0 once the run is over.
            finishedOn.push_back(s.getCurrentFrame());
        };
    }
    std::shared_ptr<Animator> place(std::int64_t frames, std::int64_t at) {
        auto animator = Animator::create(0.0f, 1.0f, frames);
        sequencer->add(animator, at);
        return animator;
    }
};

// Both ends are included, so range(5, 15) holds 11 frames; a last below first gives an empty list.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> frames;
    for (std::int64_t f = first; f <= last; ++f) {
        frames.push_back(f);
    }
    return frames;
}

TEST_F(AnimationSequencerTest, AnimatorPlaysFromItsStartFrameToItsEndFrame) {
    Timeline t;
    const auto animator = t.place(10, 5);
    int animatorFinished = 0;
    animator->onFinished = [&](Animator&, float) { ++animatorFinished; };
    EXPECT_EQ(t.sequencer->getMaxFrames(), 15);

    t.sequencer->start();
    ticks(20, kSequencerInterval);
    // Ten frames take eleven ticks, as the last tick only finishes the animator: frames 5 to 15.
    EXPECT_EQ(t.drivenOn[animator.get()], range(5, 15));
    EXPECT_EQ(animatorFinished, 1);
    EXPECT_EQ(t.finishedOn, std::vector<std::int64_t>{15});
    EXPECT_EQ(t.sequencer->getCurrentFrame(), 0);
    EXPECT_EQ(t.sequencer->getCurrentIndex(), 0);
    EXPECT_FALSE(t.sequencer->isTimerRunning());
}

TEST_F(AnimationSequencerTest, RunEndsAtTheLastEndFrameEvenBeforeAnAnimatorAtFrameZeroFinishes) {
    Timeline t;
    const auto a = t.place(100, 0);
    const auto b = t.place(10, 5);
    int aFinished = 0;
    a->onFinished = [&](Animator&, float) { ++aFinished; };
    EXPECT_EQ(t.sequencer->getMaxFrames(), 100);

    t.sequencer->start();
    ticks(15, kSequencerInterval);
    EXPECT_EQ(t.drivenOn[b.get()], range(5, 15));
    EXPECT_EQ(t.sequencer->getCurrentCount(), 1) << "b left the running list on frame 15";
    ticks(90, kSequencerInterval);
    // The first tick is already frame 1, so an animator placed at 0 gets frames 1 to 100. Those
    // are 100 ticks, one short of the 101 it needs to finish, and the run ends there.
    EXPECT_EQ(t.drivenOn[a.get()], range(1, 100));
    EXPECT_EQ(t.finishedOn, std::vector<std::int64_t>{100});
    EXPECT_EQ(aFinished, 0);
    EXPECT_FALSE(a->isFinished());
    EXPECT_EQ(t.sequencer->getCurrentCount(), 1) << "a stays in the running list";
}

TEST_F(AnimationSequencerTest, TimelineIsOrderedByStartFrame) {
    // Each tick scans the timeline onwards from the last animator it picked
    // up; only a sorted timeline lets every animator be found on its frame.
    Timeline t;
    const auto late = t.place(1, 30);
    const auto early = t.place(1, 10);
    const auto middle = t.place(1, 20);
    const auto alsoMiddle = t.place(1, 20);
    std::vector<const Animator*> order;
    // Replaces the handler Timeline installed, so drivenOn stays empty here; only the first
    // sighting of each animator is kept.
    t.sequencer->onAnimation = [&](AnimationSequencer&, const std::shared_ptr<Animator>& a) {
        if (std::find(order.begin(), order.end(), a.get()) == order.end()) {
            order.push_back(a.get());
        }
    };
    t.sequencer->start();
    // The latest animator starts on 30 and lasts one frame, so 31 ticks reach the end frame.
    ticks(31, kSequencerInterval);
    EXPECT_EQ(order, (std::vector<const Animator*>{early.get(), middle.get(), alsoMiddle.get(),
                                                   late.get()}))
        << "equal start frames keep the order in which they were added";
    EXPECT_EQ(late->getStartFrame(), 30);
}

TEST_F(AnimationSequencerTest, AbsentAnimatorIsRefusedWithAnError) {
    platform::LineCapture capture;
    const auto sequencer = AnimationSequencer::create();
    sequencer->add(nullptr, 3);
    EXPECT_EQ(sequencer->getCount(), 0);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"FEHLER: Das Animator Objekt ist ungültig."});
    sequencer->remove(nullptr);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(AnimationSequencerTest, EndFrameOnlyGrowsUntilEverythingIsRemoved) {
    Timeline t;
    t.place(10, 0);
    const auto last = t.place(10, 20);
    EXPECT_EQ(t.sequencer->getMaxFrames(), 30);
    // Removal does not recompute the end frame: it stays at 30 although the remaining animator
    // ends on 10.
    t.sequencer->remove(last);
    EXPECT_EQ(t.sequencer->getCount(), 1);
    EXPECT_EQ(t.sequencer->getMaxFrames(), 30);
    t.sequencer->remove(Animator::create());  // never added: nothing to take away
    EXPECT_EQ(t.sequencer->getCount(), 1);

    t.sequencer->removeAll();
    EXPECT_EQ(t.sequencer->getMaxFrames(), 0);
    platform::LineCapture capture;
    // With nothing to play, each tick writes one warning and the run does not finish by itself,
    // hence the stop() below.
    t.sequencer->start();
    ticks(2, kSequencerInterval);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>(
                                   2, "WARNUNG: Es sind keine Animator Objekte definiert.")));
    EXPECT_TRUE(t.finishedOn.empty());
    t.sequencer->stop();

    // An animator that is not set up reaches back to its start frame minus one.
    const auto idle = Animator::create();
    t.sequencer->add(idle, 7);
    // The 6 shows only because removeAll() put the end frame back to 0; a leftover 30 would hide
    // it.
    EXPECT_EQ(t.sequencer->getMaxFrames(), 6);
}

TEST_F(AnimationSequencerTest, PauseCountsFramesWithoutPlaying) {
    Timeline t;
    const auto a = t.place(100, 0);
    const auto b = t.place(5, 20);
    t.sequencer->start();
    ticks(10, kSequencerInterval);
    t.sequencer->pause();
    ticks(50, kSequencerInterval);
    // 10 played and 50 paused frames make 60, still short of the end frame 100, so the run can be
    // continued.
    EXPECT_EQ(t.sequencer->getCurrentFrame(), 60);
    EXPECT_EQ(t.drivenOn[a.get()], range(1, 10));
    EXPECT_TRUE(t.drivenOn[b.get()].empty());

    t.sequencer->continue_();
    ticks(1, kSequencerInterval);
    EXPECT_EQ(t.drivenOn[a.get()].back(), 61);
    EXPECT_EQ(a->getStep(), 11) << "a resumes where it stood";
    EXPECT_EQ(t.drivenOn[b.get()], std::vector<std::int64_t>{61})
        << "b's start frame passed during the pause: it plays from its beginning";
    t.sequencer->stop();
}

TEST_F(AnimationSequencerTest, SeekStopsWhatStartedBeforeAndRewindsTheRest) {
    Timeline t;
    const auto first = t.place(10, 0);
    const auto second = t.place(10, 10);
    const auto third = t.place(10, 30);
    third->setup(0.0f, 1.0f, 10);
    // Gives the third animator one step of progress, so that step 0 after the seek proves it was
    // rewound.
    third->animate();
    t.sequencer->seek(20);
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    EXPECT_FALSE(third->isFinished());
    EXPECT_EQ(third->getStep(), 0) << "rewound";
    // Index 2 is the third animator, the first entry that starts after frame 20.
    EXPECT_EQ(t.sequencer->getCurrentIndex(), 2);
    EXPECT_EQ(t.sequencer->getCurrentFrame(), 20);

    // From here the run plays only the third animator, on frames 30 to 40.
    t.sequencer->start();
    // 25 ticks would lead from 20 to 45, but the run ends by itself on 40.
    ticks(25, kSequencerInterval);
    EXPECT_TRUE(t.drivenOn[first.get()].empty());
    EXPECT_TRUE(t.drivenOn[second.get()].empty());
    EXPECT_EQ(t.drivenOn[third.get()], range(30, 40));
    EXPECT_EQ(t.finishedOn, std::vector<std::int64_t>{40});
}

TEST_F(AnimationSequencerTest, SeekToTheEndFrameEndsOnTheNextTickAndBeyondItStops) {
    Timeline t;
    t.place(10, 5);
    t.sequencer->start();
    // The end frame is 5 + 10 = 15, so 16 lies just past it: the timer stops and the position
    // returns to 0.
    t.sequencer->seek(16);
    EXPECT_EQ(t.sequencer->getCurrentFrame(), 0);
    EXPECT_FALSE(t.sequencer->isTimerRunning());

    t.sequencer->seek(15);
    EXPECT_EQ(t.sequencer->getCurrentFrame(), 15);
    // Ticks by hand, since the timer is stopped. Standing on the end frame is enough to finish,
    // and no further frame is counted.
    t.sequencer->animate();
    EXPECT_EQ(t.finishedOn, std::vector<std::int64_t>{15});
}

TEST_F(AnimationSequencerTest, ReplayAfterRewind) {
    Timeline t;
    const auto animator = t.place(3, 2);
    t.sequencer->start();
    ticks(10, kSequencerInterval);
    ASSERT_EQ(t.finishedOn.size(), 1u);
    EXPECT_TRUE(animator->isFinished());

    // Clears the finished state left by the first run, so the animator can be driven over the same
    // frames again.
    t.sequencer->rewind();
    EXPECT_FALSE(animator->isFinished());
    t.drivenOn.clear();
    t.sequencer->start();
    t.sequencer->start();  // replaces the running timer
    ticks(10, kSequencerInterval);
    EXPECT_EQ(t.drivenOn[animator.get()], range(2, 5));
    EXPECT_EQ(t.finishedOn.size(), 2u);
}

TEST_F(AnimationSequencerTest, StartFramesAtTheEndsOfTheRangeDoNotOverflow) {
    const auto sequencer = AnimationSequencer::create();
    const auto far = Animator::create(0.0f, 1.0f, 10);
    // The maximum plus 10 cannot be represented, so the end frame is held at the maximum instead
    // of wrapping round.
    sequencer->add(far, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(sequencer->getMaxFrames(), std::numeric_limits<std::int64_t>::max());
    // An animator that is not set up ends one frame before its start, which here would lie below
    // the smallest value.
    sequencer->add(Animator::create(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(sequencer->getCount(), 2);
}

}  // namespace
