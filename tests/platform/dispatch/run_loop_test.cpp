#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/dispatch/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::dispatch::Clock;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClockScope;
using platform::dispatch::RunLoop;
using platform::dispatch::Timer;

class RunLoopTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().reset(); }
    void TearDown() override { RunLoop::main().reset(); }
    ManualClockScope clock_;
};

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerIntervalOfManualTime) {
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.009, true, [&](Timer&) { ++ticks; });

    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ticks, 0) << "nothing is due before time moves";

    RunLoop::main().run(0.0089);
    EXPECT_EQ(ticks, 0);
    RunLoop::main().run(0.0001);
    EXPECT_EQ(ticks, 1);

    RunLoop::main().run(0.09);
    EXPECT_EQ(ticks, 11);

    timer->invalidate();
    RunLoop::main().run(1.0);
    EXPECT_EQ(ticks, 11);
}

TEST_F(RunLoopTest, TimersInterleaveInDeadlineOrder) {
    std::vector<char> order;
    auto fast = Timer::scheduledTimer(0.005, true, [&](Timer&) { order.push_back('f'); });
    auto slow = Timer::scheduledTimer(0.009, true, [&](Timer&) { order.push_back('s'); });
    RunLoop::main().run(0.02);
    // fast at 5, 10, 15, 20 ms; slow at 9, 18 ms
    EXPECT_EQ(order, (std::vector<char>{'f', 's', 'f', 'f', 's', 'f'}));
    fast->invalidate();
    slow->invalidate();
}

TEST_F(RunLoopTest, TimerKeepsItsBlockAliveUntilInvalidatedFromInside) {
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    Timer::scheduledTimer(0.01, true, [owned](Timer& timer) {
        if (++*owned == 3) {
            timer.invalidate();
        }
    });
    owned.reset();
    RunLoop::main().run(0.025);
    EXPECT_FALSE(watch.expired()) << "the run loop holds the timer and its block";
    RunLoop::main().run(0.1);
    EXPECT_TRUE(watch.expired()) << "an invalidated timer lets go of its block";
}

TEST_F(RunLoopTest, OneShotTimerFiresOnce) {
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.5, false, [&](Timer&) { ++ticks; });
    RunLoop::main().run(2.0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, AsyncAfterRunsAtItsDeadlineInOrder) {
    std::vector<int> order;
    DispatchQueue::main().asyncAfter(1.0, [&] { order.push_back(2); });
    DispatchQueue::main().asyncAfter(0.5, [&] { order.push_back(1); });
    DispatchQueue::main().async([&] { order.push_back(0); });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(order, std::vector<int>{0});
    RunLoop::main().run(0.99);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    RunLoop::main().run(0.01);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RunLoopRealClock, RunUntilWaitsForWorkFromAnotherThread) {
    RunLoop::main().reset();
    bool done = false;
    std::thread worker([] { DispatchQueue::main().async([] {}); });
    std::thread finisher([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        DispatchQueue::main().async([&done] { done = true; });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 5.0));
    worker.join();
    finisher.join();
}

}  // namespace
