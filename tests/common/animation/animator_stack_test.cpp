/*
 * Checks that a stack advances all its animators side by side on one timer and drops each as it
 * finishes. A tick that finds no animator left to advance ends the run, even if one that was never
 * set up is still listed. Log gathers the reports of the stack and of its animators into one list,
 * prefixed with the tick number, so that their order within a tick can be compared. The remaining
 * tests cover duplicates, loops, the lifetime of the stack and callbacks that change the list
 * during a tick.
 */
#include "common/animation/animator_stack.h"
#include "tests/common/animation/manual_run_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zov;
using AnimatorStackTest = zov::test::ManualRunLoopTest;
constexpr float kStackInterval = AnimatorStack::kDefaultInterval;

// The stack's and its animators' reports in one order, tagged by tick.
struct Log {
    std::vector<std::string> events;
    int tick = 0;

    // The handlers keep this, so the stack and the animators must not tick once the Log is gone.
    void watch(AnimatorStack& stack, const std::vector<std::shared_ptr<Animator>>& animators) {
        for (std::size_t i = 0; i < animators.size(); ++i) {
            animators[i]->onFinished = [this, i](Animator&, float) {
                events.push_back(std::to_string(tick) + " finished " + std::to_string(i));
            };
        }
        // The list is captured by value because the handlers outlive this call. The copy also
        // keeps the animators alive after the stack has dropped them, so they can still be named.
        const auto indexOf = [animators](const std::shared_ptr<Animator>& animator) {
            for (std::size_t i = 0; i < animators.size(); ++i) {
                if (animators[i] == animator) {
                    return std::to_string(i);
                }
            }
            return std::string("?");
        };
        stack.onAnimation = [this, indexOf](AnimatorStack&, const std::shared_ptr<Animator>& a) {
            events.push_back(std::to_string(tick) + " animate " + indexOf(a));
        };
        stack.onRemovedItem = [this, indexOf](AnimatorStack&, const std::shared_ptr<Animator>& a) {
            events.push_back(std::to_string(tick) + " removed " + indexOf(a));
        };
        stack.onFinished = [this](AnimatorStack&) {
            events.push_back(std::to_string(tick) + " stack finished");
        };
    }
    void run(int count) {
        for (int i = 0; i < count; ++i) {
            // Counted before the tick runs, so events of the first tick carry a 1.
            ++tick;
            // Log is no fixture, so it reaches the run loop through the static member.
            zov::test::ManualRunLoopTest::ticks(1, kStackInterval);
        }
    }
};

TEST_F(AnimatorStackTest, EmptyStackFinishesOnItsFirstTick) {
    const auto stack = AnimatorStack::create();
    int finished = 0;
    stack->onFinished = [&](AnimatorStack&) { ++finished; };
    stack->start();
    // Two ticks more than needed: a timer that was still running would finish the empty stack
    // again.
    ticks(3, kStackInterval);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(stack->isTimerRunning());
}

TEST_F(AnimatorStackTest, AnimatorsAdvanceTogetherAndLeaveAsTheyFinish) {
    const auto stack = AnimatorStack::create();
    const std::vector<std::shared_ptr<Animator>> animators = {
        Animator::create(0.0f, 1.0f, 2), Animator::create(0.0f, 1.0f, 4), Animator::create()};
    for (const auto& animator : animators) {
        stack->add(animator);
    }
    Log log;
    log.watch(*stack, animators);
    stack->start();
    // Two frames take three ticks, so the first animator finishes and leaves on the third.
    log.run(3);
    EXPECT_EQ(stack->getCount(), 2) << "the finished animator left, the idle one stays";
    log.run(4);

    // Within a tick the order is animate, finished, removed. On tick 3 animator 0 leaves the list,
    // yet animator 1 is still advanced in that same tick. Tick 5 still had work to do, so the end
    // comes on tick 6, and tick 7 is silent. The idle animator goes at the end without a removed
    // event.
    const std::vector<std::string> expected = {
        "1 animate 0", "1 animate 1",
        "2 animate 0", "2 animate 1",
        "3 animate 0", "3 finished 0", "3 removed 0", "3 animate 1",
        "4 animate 1",
        "5 animate 1", "5 finished 1", "5 removed 1",
        "6 stack finished",
    };
    EXPECT_EQ(log.events, expected) << "the animator that was never set up is never advanced";
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_FALSE(stack->isTimerRunning());
}

TEST_F(AnimatorStackTest, AnimatorAddedTwiceAdvancesTwicePerTick) {
    const auto stack = AnimatorStack::create();
    const auto animator = Animator::create(0.0f, 1.0f, 4);
    stack->add(animator);
    stack->add(animator);
    stack->add(nullptr);
    EXPECT_EQ(stack->getCount(), 2);
    stack->start();
    ticks(1, kStackInterval);
    EXPECT_EQ(animator->getStep(), 2);
    // Four frames need five advances. Ticks 1 and 2 give four, the first entry gives the fifth on
    // tick 3 and is removed, and the second entry then finds the animator finished.
    ticks(2, kStackInterval);
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(stack->getCount(), 1) << "the first occurrence left; the second is skipped now";
    stack->stop();
}

TEST_F(AnimatorStackTest, LoopedAnimatorKeepsTheStackRunningUntilStopped) {
    std::weak_ptr<AnimatorStack> watch;
    // Held outside the block, so the animator can still be compared with the stack's list after
    // the local stack pointer is gone.
    const auto looped = Animator::create(0.0f, 1.0f, 2);
    looped->looped = true;
    int finished = 0;
    int removed = 0;
    {
        const auto stack = AnimatorStack::create();
        stack->add(looped);
        stack->onFinished = [&](AnimatorStack&) { ++finished; };
        stack->onRemovedItem = [&](AnimatorStack&, const std::shared_ptr<Animator>&) { ++removed; };
        stack->start();
        watch = stack;
    }
    ticks(50, kStackInterval);
    ASSERT_FALSE(watch.expired()) << "the timer holds the stack";
    EXPECT_EQ(watch.lock()->getItems(), std::vector<std::shared_ptr<Animator>>{looped});
    // Each lock() yields a temporary owner that ends with its statement, so the test itself does
    // not prolong the stack's life.
    watch.lock()->stop();
    EXPECT_EQ(watch.lock()->getCount(), 0);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(removed, 0) << "stop() empties the list without reporting";
    settle();
    EXPECT_TRUE(watch.expired());
}

TEST_F(AnimatorStackTest, CallbacksMayEmptyTheStackMidTick) {
    const auto stack = AnimatorStack::create();
    const auto first = Animator::create(0.0f, 1.0f, 1);
    const auto second = Animator::create(0.0f, 1.0f, 1);
    stack->add(first);
    stack->add(second);
    int removed = 0;
    // Captured by reference on purpose: a copied pointer would form a cycle from the stack through
    // its list and this handler back to the stack.
    first->onFinished = [&](Animator&, float) { stack->reset(); };
    stack->onRemovedItem = [&](AnimatorStack&, const std::shared_ptr<Animator>&) { ++removed; };
    // One-frame animators finish on their second tick, so this call only brings both to the brink.
    stack->animate();
    stack->animate();  // first finishes and empties the list; second still gets its tick
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(removed, 0) << "nothing left to drop";
    EXPECT_EQ(stack->getCount(), 0);
}

}  // namespace
