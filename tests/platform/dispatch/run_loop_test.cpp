#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/dispatch/timer.h"
#include "platform/dispatch/wakeup.h"
#include "tests/support/event.h"
#include "tests/support/host_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::dispatch::Clock;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClockScope;
using platform::dispatch::RunLoop;
using platform::dispatch::RunLoopSource;
using platform::dispatch::Timer;
using platform::dispatch::Wakeup;
using zov::test::Event;
using zov::test::HostLock;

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

// A source whose work is a function, with work while `ready` says so.
class FunctionSource : public RunLoopSource {
public:
    explicit FunctionSource(std::function<void()> work) : work_(std::move(work)) {}
    std::size_t perform() override {
        ++performed;
        if (!ready.exchange(false)) {
            return 0;
        }
        work_();
        return 1;
    }
    bool hasWork() const override { return ready.load(); }

    std::atomic<bool> ready{false};
    std::atomic<int> performed{0};

private:
    std::function<void()> work_;
};

// A source's work calls host code that takes a lock of the host's, while
// another host thread holding that lock adds and removes sources (makes and
// lets go of a unit, reads a render block): the loop holds no lock of its
// own while the source works, so neither waits on the other.
TEST(RunLoopSources, AddingAndRemovingSourcesNeverWaitsOnASourceAtWork) {
    RunLoop::main().reset();
    HostLock hostLock;
    Event locked;
    Event working;
    bool gotTheLock = false;
    FunctionSource busy([&] {
        working.set();
        gotTheLock = hostLock.tryLockForAMinute();
        if (gotTheLock) {
            hostLock.unlock();
        }
    });
    FunctionSource idle([] {});
    RunLoop::main().addSource(&busy);
    RunLoop::main().addSource(&idle);
    std::atomic<bool> hostFinished{false};
    std::thread host([&] {
        const std::lock_guard lock(hostLock);
        locked.set();
        if (!working.wait()) {
            return;
        }
        FunctionSource added([] {});
        RunLoop::main().addSource(&added);
        RunLoop::main().removeSource(&added);
        RunLoop::main().removeSource(&idle);
        hostFinished = true;
    });
    ASSERT_TRUE(locked.wait());
    busy.ready = true;
    RunLoop::main().runUntilIdle();
    host.join();
    RunLoop::main().removeSource(&busy);
    EXPECT_TRUE(gotTheLock) << "the host thread waited on the loop while the loop's source waited on the host";
    EXPECT_TRUE(hostFinished);
}

// Sources made, posted to and let go of on another thread while the loop
// runs: once removal returns, the source is never performed again, so its
// owner may free it at once (AddressSanitizer sees a late call). A source
// may also remove itself while it works.
TEST(RunLoopSources, ARemovedSourceIsNeverPerformedAgain) {
    RunLoop::main().reset();
    constexpr int kRounds = 300;
    std::atomic<bool> finished{false};
    std::atomic<int> late{0};
    std::thread owner([&] {
        for (int round = 0; round < kRounds; ++round) {
            auto gone = std::make_shared<std::atomic<bool>>(false);
            auto source = std::make_unique<FunctionSource>([gone, &late] {
                if (gone->load()) {
                    ++late;
                }
            });
            source->ready = true;
            RunLoop::main().addSource(source.get());
            RunLoop::main().signal();
            // Sometimes while it works, sometimes before or after.
            while (round % 3 != 0 && source->performed.load() == 0 && !finished.load()) {
                std::this_thread::yield();
            }
            RunLoop::main().removeSource(source.get());
            gone->store(true);
            source.reset();
        }
        finished = true;
    });
    const bool done = RunLoop::main().runUntil([&] { return finished.load(); }, 600.0);
    owner.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(late.load(), 0);

    FunctionSource* self = nullptr;
    FunctionSource selfRemoving([&self] { RunLoop::main().removeSource(self); });
    self = &selfRemoving;
    RunLoop::main().addSource(self);
    selfRemoving.ready = true;
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 1u);
    selfRemoving.ready = true;
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0u) << "removed from inside its own work";
    EXPECT_EQ(selfRemoving.performed.load(), 1);
}

// A signal given before the sleep begins, or while it lasts, ends it; the
// sleep's bound is only there for a signal that never comes.
TEST(RunLoopWakeup, ASignalFromAnotherThreadEndsTheSleep) {
    Wakeup wakeup;
    for (int round = 0; round < 100; ++round) {
        const std::uint32_t seen = wakeup.prepare();
        std::thread signaller([&wakeup] { wakeup.signal(); });
        const auto before = std::chrono::steady_clock::now();
        wakeup.sleep(seen, 60'000'000'000);
        signaller.join();
        ASSERT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "round " << round;
    }
    // Nobody sleeps: a signal is a plain count, and a later sleep still
    // waits for its own.
    wakeup.signal();
}

// An idle loop with a source to look at sleeps until it is given work, and
// a message from another thread wakes it: it does not look at the source
// over and over meanwhile. (Idle for a stretch, it wakes only for its own
// bound, a tenth of a second; a busy machine wakes it less, never more.)
TEST(RunLoopWakeup, AnIdleLoopSleepsUntilASourceIsGivenWork) {
    RunLoop::main().reset();
    FunctionSource source([] { RunLoop::main().stop(); });
    RunLoop::main().addSource(&source);
    std::thread producer([&source] {
        // Long enough that a polling loop would look hundreds of times.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.ready = true;
        RunLoop::main().signal();
    });
    RunLoop::main().run();
    producer.join();
    RunLoop::main().removeSource(&source);
    EXPECT_FALSE(source.ready.load()) << "the loop ended after the source's work";
    EXPECT_LT(source.performed.load(), 60);
}

// A stop() waiting for the next run() is no work for run(seconds) or
// runUntil(): they sleep as they would without it, instead of looking at
// their sources over and over until they end, and the stop still ends the
// next run() at once. (runUntil() naps a millisecond at a time: however
// long the nap really lasts on a busy machine, it is never shorter, so a
// loop that sleeps looks no more than about once a millisecond.)
TEST(RunLoopWakeup, AStopLeftForTheNextRunLetsOtherRunsSleep) {
    RunLoop::main().reset();
    FunctionSource idle([] {});
    RunLoop::main().addSource(&idle);
    RunLoop::main().stop();

    RunLoop::main().run(0.3);
    const int duringRunForSeconds = idle.performed.exchange(0);

    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread finisher([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DispatchQueue::main().async([&done] { done = true; });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&done] { return done.load(); }, 600.0));
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    finisher.join();
    const int duringRunUntil = idle.performed.exchange(0);

    bool ran = false;
    DispatchQueue::main().async([&ran] { ran = true; });
    RunLoop::main().run();
    RunLoop::main().removeSource(&idle);
    RunLoop::main().reset();

    EXPECT_LT(duringRunForSeconds, 60);
    EXPECT_LE(duringRunUntil, 2 * millis + 60) << "in " << millis << " ms";
    EXPECT_FALSE(ran) << "the stop was kept for run()";
}

}  // namespace

namespace {

// Thrown by a block to end a run(seconds) that nothing else ends early.
struct EndOfRun {};

// Spins for a few microseconds, a different stretch each round, so that
// work given by another thread lands at every point of the loop's way from
// its last look for work into its sleep.
void jitter(unsigned round) {
    const unsigned spins = (round * 2654435761u) % 4096u;
    std::atomic<unsigned> count{0};
    while (count.fetch_add(1, std::memory_order_relaxed) < spins) {
    }
}

// A piece of work given to a loop from another thread, each a different
// way in: a delayed block due at once, a timer, a queued block, and a
// source's producer, which readies its source and signals.
enum class Piece { delayed, timer, queued, source };

// Gives `loop`, which another thread runs for an hour of clock time with no
// bound of its own on its sleep, one piece of work at a time, the kinds in
// turn, and waits for each to run before it gives the next; then ends the
// run by throwing EndOfRun from a block. A piece runs only if giving it
// wakes the loop, wherever on its way into the sleep the loop is: one that
// has not run a minute later was lost to a sleep that began after it came.
// `source` is registered with the loop, and counts in `ran` when it works.
// Returns the round whose piece was lost, or `rounds`.
unsigned giveOneAtATime(RunLoop& loop, FunctionSource& source, std::atomic<unsigned>& ran, unsigned rounds) {
    const auto run = [&ran] { ran.fetch_add(1); };
    for (unsigned round = 0; round < rounds; ++round) {
        jitter(round);
        switch (static_cast<Piece>(round % 4)) {
            case Piece::delayed:
                loop.performAt(Clock::nowNanos(), run);
                break;
            case Piece::timer:
                Timer::scheduledTimer(loop, 0.0, false, [run](Timer&) { run(); });
                break;
            case Piece::queued:
                if (&loop == &RunLoop::main()) {
                    DispatchQueue::main().async(run);
                } else {
                    loop.perform(run);
                }
                break;
            case Piece::source:
                source.ready = true;
                loop.signal();
                break;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (ran.load() != round + 1) {
            if (std::chrono::steady_clock::now() > giveUp) {
                loop.perform([] { throw EndOfRun{}; });
                return round;
            }
            std::this_thread::yield();
        }
    }
    loop.perform([] { throw EndOfRun{}; });
    return rounds;
}

}  // namespace

TEST(RunLoopWakeup, WorkGivenFromAnotherThreadAlwaysWakesASleepingLoop) {
    RunLoop::main().reset();
    constexpr unsigned kRounds = 40000;
    std::atomic<unsigned> ran{0};
    FunctionSource source([&ran] { ran.fetch_add(1); });
    RunLoop::main().addSource(&source);
    unsigned lost = kRounds;
    std::thread giver([&] { lost = giveOneAtATime(RunLoop::main(), source, ran, kRounds); });
    EXPECT_THROW(RunLoop::main().run(3600.0), EndOfRun);
    giver.join();
    RunLoop::main().removeSource(&source);
    RunLoop::main().reset();
    EXPECT_EQ(lost, kRounds) << "the piece of round " << lost << " waited for the end of the run";
    EXPECT_EQ(ran.load(), kRounds);
}

// The same for the loop of a thread of its own (what RunLoop::current()
// gives a thread other than the main thread), which another thread feeds.
TEST(RunLoopWakeup, WorkGivenToAThreadsOwnLoopAlwaysWakesIt) {
    RunLoop::main();  // the main thread is the test's
    constexpr unsigned kRounds = 40000;
    std::atomic<unsigned> ran{0};
    FunctionSource source([&ran] { ran.fetch_add(1); });
    RunLoop* loop = nullptr;
    Event made;
    bool ended = false;
    std::thread runner([&] {
        RunLoop& own = RunLoop::current();
        own.addSource(&source);
        loop = &own;
        made.set();
        try {
            own.run(3600.0);
        } catch (const EndOfRun&) {
            ended = true;
        }
        own.removeSource(&source);
    });
    ASSERT_TRUE(made.wait());
    EXPECT_NE(loop, &RunLoop::main());
    const unsigned lost = giveOneAtATime(*loop, source, ran, kRounds);
    runner.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(lost, kRounds) << "the piece of round " << lost << " waited for the end of the run";
    EXPECT_EQ(ran.load(), kRounds);
}

// Another thread ends one run() after another with stop(), given at every
// point of the loop's way into and out of its sleep, sometimes before the
// run() began: each stop ends exactly one run, none is lost, none left over.
TEST(RunLoopWakeup, EachStopFromAnotherThreadEndsOneRun) {
    RunLoop::main().reset();
    constexpr unsigned kRounds = 5000;
    std::atomic<unsigned> ended{0};
    std::atomic<unsigned> lost{kRounds};
    std::thread stopper([&] {
        for (unsigned round = 0; round < kRounds; ++round) {
            jitter(round);
            RunLoop::main().stop();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (ended.load() != round + 1) {
                if (std::chrono::steady_clock::now() > giveUp) {
                    lost = round;
                    RunLoop::main().stop();  // the runs left are not begun
                    return;
                }
                std::this_thread::yield();
            }
        }
    });
    for (unsigned round = 0; round < kRounds && lost.load() == kRounds; ++round) {
        RunLoop::main().run();
        ended.fetch_add(1);
    }
    stopper.join();
    bool ranAfter = false;
    DispatchQueue::main().async([&ranAfter] {
        ranAfter = true;
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    RunLoop::main().reset();
    EXPECT_EQ(lost.load(), kRounds) << "the stop of round " << lost.load() << " ended no run";
    EXPECT_TRUE(ranAfter) << "a stop was left over";
}
