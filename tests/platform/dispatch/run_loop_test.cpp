#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/dispatch/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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

// Two threads keep the main queue busy, each of their blocks standing for a
// millisecond of work by moving the hand-advanced clock on. A 10 ms timer
// still fires on every one of its deadlines, between the blocks. The
// feeders stop once it has fired often enough (or after far more blocks
// than that takes, when it starves), not after a fixed time.
TEST_F(RunLoopTest, RepeatingTimerKeepsItsRateBesideThreadsFeedingTheMainQueue) {
    constexpr int kTicks = 20;
    constexpr std::int64_t kIntervalNanos = 10'000'000;
    constexpr int kGiveUpAfter = 100'000;  // blocks per feeder
    std::vector<std::int64_t> firedAt;     // main thread only
    std::atomic<int> ticks{0};
    auto timer = Timer::scheduledTimer(0.010, true, [&](Timer&) {
        firedAt.push_back(Clock::nowNanos());
        ++ticks;
    });

    std::atomic<int> outstanding{0};
    std::atomic<bool> gaveUp{false};
    const auto feed = [&] {
        for (int posted = 0; ticks.load() < kTicks; ++posted) {
            if (posted == kGiveUpAfter) {
                gaveUp = true;
                return;
            }
            // A few blocks ahead of the main thread, never an unbounded heap.
            while (outstanding.load() >= 16 && ticks.load() < kTicks) {
                std::this_thread::yield();
            }
            ++outstanding;
            DispatchQueue::main().async([&outstanding] {
                Clock::advance(0.001);
                --outstanding;
            });
        }
    };
    std::thread first(feed);
    std::thread second(feed);
    const bool done = RunLoop::main().runUntil([&] { return ticks.load() >= kTicks || gaveUp.load(); }, 600.0);
    first.join();
    second.join();
    RunLoop::main().runUntilIdle();
    timer->invalidate();

    ASSERT_TRUE(done);
    EXPECT_FALSE(gaveUp) << "the timer fired " << ticks.load() << " times";
    ASSERT_GE(firedAt.size(), static_cast<std::size_t>(kTicks));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kTicks); ++i) {
        EXPECT_EQ(firedAt[i], static_cast<std::int64_t>(i + 1) * kIntervalNanos) << "tick " << i;
    }
}

// The other side of that: a timer whose own work outlasts its interval, and
// gives the main queue more, fires once per call, so the call still ends.
TEST_F(RunLoopTest, TimerWhoseOwnWorkOutlastsItsIntervalLetsTheCallEnd) {
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.010, true, [&](Timer&) {
        ++ticks;
        Clock::advance(0.015);
        DispatchQueue::main().async([] { Clock::advance(0.015); });
    });
    Clock::advance(0.010);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ticks, 1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ticks, 2) << "the next call fires it again";
    timer->invalidate();
}

// A timer whose handler outlasts its interval, beside blocks from another
// thread: once its handler ends it waits for the next tick of its phase, so
// the blocks run in between instead of one block per firing, back to back.
// Each block stands for 1 ms of work, the handler for 15 ms of a 10 ms
// timer: ticks at 10, 30 and 50 ms, with five blocks before each next one.
TEST_F(RunLoopTest, TimerWhoseHandlerOutlastsItsIntervalLeavesTheBlocksTheirTurn) {
    std::vector<std::int64_t> firedAt;
    auto timer = Timer::scheduledTimer(0.010, true, [&](Timer&) {
        firedAt.push_back(Clock::nowNanos());
        Clock::advance(0.015);
    });
    int blocks = 0;
    std::thread([&blocks] {
        for (int i = 0; i < 20; ++i) {
            DispatchQueue::main().async([&blocks] {
                Clock::advance(0.001);
                ++blocks;
            });
        }
    }).join();
    RunLoop::main().runUntilIdle();
    timer->invalidate();
    EXPECT_EQ(blocks, 20);
    EXPECT_EQ(firedAt, (std::vector<std::int64_t>{10'000'000, 30'000'000, 50'000'000}));
}

// stop() given while nothing runs the loop is kept for the next run(), which
// ends before its first pass; the stop is then used up.
TEST_F(RunLoopTest, StopBeforeRunEndsTheNextRunAtOnce) {
    int passes = 0;
    RunLoop::main().stop();
    DispatchQueue::main().async([&passes] {
        ++passes;
        RunLoop::main().stop();  // ends a run that missed the first stop
    });
    RunLoop::main().run();
    EXPECT_EQ(passes, 0);
    RunLoop::main().run();
    EXPECT_EQ(passes, 1);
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
