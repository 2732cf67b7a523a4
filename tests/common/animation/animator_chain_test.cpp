/*
 * Checks that a chain plays its animators one after another by moving an index through its list. A
 * Chain builds one animator for each given length, adds them in order and records which one each
 * onAnimation call named. By default the index moves on only when the current animator finishes;
 * with async set, a tick starts one animator on its own timer and moves on at once. Further tests
 * turn the direction round, change the list during use and watch how long the timer keeps the
 * chain alive.
 */
#include "common/animation/animator_chain.h"
#include "platform/line_sink.h"
#include "tests/common/animation/manual_run_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zov;
using AnimatorChainTest = zov::test::ManualRunLoopTest;
constexpr float kChainInterval = AnimatorChain::kDefaultInterval;
constexpr const char* kEmptyWarning = "WARNUNG: Es sind keine Animator Objekte definiert.";

// The handlers capture this, so a Chain must not be copied or moved while its chain can still
// tick.
struct Chain {
    std::shared_ptr<AnimatorChain> chain = AnimatorChain::create();
    std::vector<std::shared_ptr<Animator>> animators;
    std::vector<int> driven;  // index of the animator each onAnimation named
    int finished = 0;
    // Starts at a value no test expects, so a handler that never ran cannot pass for index 0.
    std::int64_t indexWhenFinished = -99;

    explicit Chain(std::vector<std::int64_t> frames) {
        for (const auto n : frames) {
            animators.push_back(Animator::create(0.0f, 1.0f, n));
            chain->add(animators.back());
        }
        chain->onAnimation = [this](AnimatorChain&, const std::shared_ptr<Animator>& animator) {
            // Turns the pointer back into its position. An animator that is not in this list
            // leaves no entry.
            for (std::size_t i = 0; i < animators.size(); ++i) {
                if (animators[i] == animator) {
                    driven.push_back(static_cast<int>(i));
                }
            }
        };
        chain->onFinished = [this](AnimatorChain& self) {
            ++finished;
            indexWhenFinished = self.getCurrentIndex();
        };
    }
};

TEST_F(AnimatorChainTest, ForwardsEachAnimatorHoldsTheChainUntilItFinishes) {
    Chain c({2, 3, 4});
    c.chain->start();
    // Lengths 2, 3 and 4 take 3 + 4 + 5 = 12 ticks, because each animator needs one tick more than
    // it has frames. After 11 the last one is still one tick short.
    ticks(11, kChainInterval);
    EXPECT_EQ(c.finished, 0);
    ticks(1, kChainInterval);
    EXPECT_EQ(c.driven, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.indexWhenFinished, 3) << "onFinished sees the index past the end";
    EXPECT_EQ(c.chain->getCurrentIndex(), 0);
    EXPECT_FALSE(c.chain->isTimerRunning());
    for (const auto& animator : c.animators) {
        EXPECT_TRUE(animator->isFinished());
    }
    ticks(5, kChainInterval);
    EXPECT_EQ(c.driven.size(), 12u);
}

TEST_F(AnimatorChainTest, AsyncStartsOneAnimatorPerTickAndLetsThemRun) {
    Chain c({2, 3, 4});
    c.chain->async = true;
    std::vector<int> finishedAnimators;
    for (std::size_t i = 0; i < c.animators.size(); ++i) {
        // The handler runs long after this loop, so i is captured by value; a reference to it
        // would dangle.
        c.animators[i]->onFinished = [&, i](Animator&, float) {
            finishedAnimators.push_back(static_cast<int>(i));
        };
    }
    c.chain->start();
    // Three ticks start three animators. In this mode the chain's onFinished means that all were
    // started, not that they are done.
    ticks(3, kChainInterval);
    EXPECT_EQ(c.driven, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(c.finished, 1);
    EXPECT_FALSE(c.chain->isTimerRunning());
    for (const auto& animator : c.animators) {
        EXPECT_TRUE(animator->isTimerRunning()) << "each runs on its own timer";
    }
    // The longest animator needs 5 ticks of its own timer, so 20 leave ample room.
    ticks(20, Animator::kDefaultInterval);
    EXPECT_EQ(finishedAnimators.size(), 3u);
    EXPECT_EQ(c.driven.size(), 3u) << "each animator started once";
}

TEST_F(AnimatorChainTest, BackwardsFromAFreshChainPlaysOneFrameOfTheFirst) {
    Chain c({2, 3, 4});
    c.chain->setBackwards(true);
    c.chain->start();
    // Going backwards, the run ends at index 0, which is also where a fresh chain stands. The
    // first animator therefore gets one step of its two and the chain is done.
    ticks(5, kChainInterval);
    EXPECT_EQ(c.driven, std::vector<int>{0});
    EXPECT_EQ(c.animators[0]->getStep(), 1);
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.indexWhenFinished, 0);
}

TEST_F(AnimatorChainTest, TurningBackMidwayNeverPlaysTheFirstAnimator) {
    Chain c({2, 3, 4});
    // Once the chain reaches the last animator, turn it round.
    c.chain->onAnimation = [&c](AnimatorChain& chain, const std::shared_ptr<Animator>& animator) {
        const int index = animator == c.animators[0] ? 0 : animator == c.animators[1] ? 1 : 2;
        c.driven.push_back(index);
        if (index == 2) {
            // Repeated on each of the third animator's 5 ticks. Turning round does not cut that
            // animator short; it only decides where the index goes afterwards.
            chain.setBackwards(true);
        }
    };
    c.chain->start();
    ticks(30, kChainInterval);
    // 3 ticks on the first, 4 on the second, 5 on the third, then one tick on
    // the second (already finished on the way forwards), then the end.
    EXPECT_EQ(c.driven, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1}));
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.indexWhenFinished, 0);
}

TEST_F(AnimatorChainTest, CurrentItemAndTheEmptyChain) {
    const auto animator = Animator::create(0.0f, 1.0f, 2);
    const auto chain = AnimatorChain::create();
    EXPECT_EQ(chain->getCurrentItem(), nullptr);
    chain->add(nullptr);
    EXPECT_EQ(chain->getCount(), 0);
    chain->add(animator);
    EXPECT_EQ(chain->getCurrentItem(), animator);

    platform::LineCapture capture;
    int finished = 0;
    chain->onFinished = [&](AnimatorChain&) { ++finished; };
    chain->start();
    // One tick leaves the two-frame animator midway, so the list is emptied under a running chain.
    ticks(1, kChainInterval);
    chain->removeAll();
    EXPECT_FALSE(chain->isTimerRunning());
    EXPECT_EQ(chain->getCurrentIndex(), 0);
    EXPECT_EQ(chain->getCount(), 0);
    EXPECT_TRUE(capture.lines().empty()) << "an absent item is ignored silently";

    chain->start();
    ticks(3, kChainInterval);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>(3, kEmptyWarning)));
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(chain->isTimerRunning()) << "an empty chain runs until stopped";
    // The handler refers to a local of this test, so the timer must be gone before the test
    // returns.
    chain->stop();
}

TEST_F(AnimatorChainTest, RemovalLeavesTheIndexToTheNextTick) {
    Chain c({1, 1, 1});
    // A one-frame animator takes two ticks, so these two calls complete the first one.
    c.chain->animate();
    c.chain->animate();  // the first finishes: index 1
    c.chain->remove(Animator::create());  // not in the chain: nothing happens
    c.chain->remove(nullptr);
    EXPECT_EQ(c.chain->getCount(), 3);
    // Neither removal touches the index: it stays 1 while the list shrinks to a single entry.
    c.chain->remove(c.animators[2]);
    c.chain->remove(c.animators[1]);
    EXPECT_EQ(c.chain->getCount(), 1);
    EXPECT_EQ(c.chain->getCurrentItem(), nullptr) << "the index now points past the end";
    c.chain->animate();  // moved back onto the last entry, which has finished
    // Two entries come from the first animator's own run and one from the tick after the removals,
    // which names it once more before the chain ends.
    EXPECT_EQ(c.driven, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(c.finished, 1);
}

TEST_F(AnimatorChainTest, TimerKeepsARunningChainAlive) {
    std::weak_ptr<AnimatorChain> watch;
    {
        const auto chain = AnimatorChain::create();
        chain->add(Animator::create(0.0f, 1.0f, 3));
        chain->start();
        chain->start();  // replaces the first timer rather than ticking twice
        watch = chain;
    }
    // The three-frame animator needs 4 ticks. Two live timers would have delivered 6 by now and
    // ended the chain.
    ticks(3, kChainInterval);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->getCurrentIndex(), 0);
    ticks(1, kChainInterval);
    settle();
    EXPECT_TRUE(watch.expired()) << "the end of the chain releases it";
}

}  // namespace
