#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "platform/thread_start.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClockScope;
using platform::dispatch::RunLoop;

TEST(MainQueue, RunsOnlyWhenDrainedAndInSubmissionOrder) {
    RunLoop::main().reset();
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        DispatchQueue::main().async([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(order.empty()) << "async returns before the block runs";
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheMainLoop) {
    RunLoop::main().reset();
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        DispatchQueue::main().sync([&] { ranOnMain = RunLoop::isMainThread(); });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ranOnMain.load(); }, 5.0));
    worker.join();
}

TEST(SerialQueue, RunsAsyncAndSyncWorkInOrderOnItsOwnThread) {
    DispatchQueue queue("test.serial");
    std::vector<int> order;
    std::thread::id workerThread;
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            workerThread = std::this_thread::get_id();
        });
    }
    queue.sync([&] { order.push_back(50); });
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_NE(workerThread, std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromInsideTheQueueRunsInPlace) {
    DispatchQueue queue("test.reentrant");
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 1; }); });
    EXPECT_EQ(value, 1);
}

TEST(SerialQueue, SyncPassesExceptionsBack) {
    DispatchQueue queue("test.throwing");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
    int value = 0;
    queue.sync([&] { value = 2; });
    EXPECT_EQ(value, 2);
}

// The main run loop keeps the time of a serial queue's delayed blocks and
// hands each on to the queue when it is due.
TEST(SerialQueue, DelayedBlockRunsOnTheQueueOnceDue) {
    RunLoop::main().reset();
    ManualClockScope clock;
    DispatchQueue queue("test.later");
    std::atomic<bool> ran{false};
    std::atomic<bool> onQueue{false};
    queue.asyncAfter(0.5, [&] {
        onQueue = queue.isCurrent();
        ran = true;
    });
    RunLoop::main().run(0.499);
    queue.sync([] {});
    EXPECT_FALSE(ran) << "not before its time";
    RunLoop::main().run(0.001);
    queue.sync([] {});  // queued behind the delayed block, which has run by now
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onQueue);
}

// A queue may go before a block given to it for later comes due. The block
// goes with the queue, and what it holds is let go of at once; the deadline
// the main run loop keeps later finds no queue to hand it to, and touches
// none (the address sanitizer would see a freed one).
TEST(SerialQueue, DestroyedWithADelayedBlockPendingDropsTheBlock) {
    RunLoop::main().reset();
    ManualClockScope clock;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    std::atomic<bool> ran{false};
    {
        DispatchQueue queue("test.gone");
        queue.asyncAfter(0.5, [held, &ran] { ran = true; });
        held.reset();
        EXPECT_FALSE(watched.expired()) << "the block is kept until it is due";
    }
    EXPECT_TRUE(watched.expired()) << "the queue let go of its pending block";
    RunLoop::main().run(1.0);
    EXPECT_FALSE(ran);
}

TEST(GlobalQueue, RunsWorkOnOtherThreads) {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        DispatchQueue::global().async([&] {
            {
                std::lock_guard lock(mutex);
                threads.push_back(std::this_thread::get_id());
            }
            ++count;
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return count.load() == 20; }, 5.0));
    std::lock_guard lock(mutex);
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// What an application leaves running on the global queue (a search that
// hands on to a second block, as the component search does) is done before
// the process may end; the queue works on afterwards.
TEST(GlobalQueue, FinishingRunsEverythingGivenAndEndsItsThreads) {
    std::atomic<bool> handedOn{false};
    std::atomic<bool> finished{false};
    std::atomic<int> holders{0};
    auto held = std::make_shared<int>(0);
    DispatchQueue::global().async([&, held] {
        ++holders;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        DispatchQueue::global().async([&, held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        handedOn = true;
    });
    std::weak_ptr<int> watched = held;
    held.reset();
    DispatchQueue::finishGlobalWork();
    EXPECT_TRUE(handedOn);
    EXPECT_TRUE(finished) << "also what was given while it waited";
    EXPECT_TRUE(watched.expired()) << "nothing a block held is left";
    EXPECT_EQ(holders, 1);

    std::atomic<bool> again{false};
    DispatchQueue::global().async([&] { again = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return again.load(); }, 5.0));
    DispatchQueue::finishGlobalWork();
}

// Where the system starts no thread (ulimit -u, a full pids cgroup, an
// address space too tight for a stack), a serial queue used to throw out of
// its first block and then never ran another: its sync() waited for good,
// even once threads could be made again. Now a block that needs a thread
// is refused with a line, sync() runs on the caller's thread as the
// queue's own, and the queue takes up its thread once there can be one.
// A process of its own, as the limit holds the whole process.
class QueuesWithoutThreadsRole : public testing::Test {
    void TestBody() override {
        const std::thread::id caller = std::this_thread::get_id();
        DispatchQueue queue("test.threadless");
        std::vector<int> order;
        {
            const zov::test::NoNewThreads limit;
            ASSERT_TRUE(limit.active()) << limit.why();
            platform::LineCapture capture;

            bool onQueue = false;
            std::thread::id ranOn;
            queue.sync([&] {
                onQueue = queue.isCurrent();
                ranOn = std::this_thread::get_id();
                queue.sync([&] { order.push_back(1); });  // from inside: in place
            });
            EXPECT_TRUE(onQueue);
            EXPECT_EQ(ranOn, caller);
            EXPECT_EQ(platform::refusedThreadStarts(), 0u) << "nothing that was needed was refused";

            bool ran = false;
            EXPECT_THROW(queue.async([&] { ran = true; }), std::system_error);
            EXPECT_THROW(DispatchQueue::global().async([&] { ran = true; }), std::system_error);
            EXPECT_FALSE(ran);
            EXPECT_EQ(capture.take(),
                      (std::vector<std::string>{
                          "DispatchQueue 'test.threadless': a thread cannot be started: Resource temporarily unavailable.",
                          "DispatchQueue 'global': a thread cannot be started: Resource temporarily unavailable."}));
            EXPECT_EQ(platform::refusedThreadStarts(), 2u);

            queue.sync([&] { order.push_back(2); });
            EXPECT_EQ(order, (std::vector<int>{1, 2})) << "still usable after a refusal";
        }

        // Threads can be made again: the next block starts the queue's.
        std::promise<std::thread::id> asyncRanOn;
        queue.async([&] {
            order.push_back(3);
            asyncRanOn.set_value(std::this_thread::get_id());
        });
        EXPECT_NE(asyncRanOn.get_future().get(), caller);
        queue.sync([&] { order.push_back(4); });
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
        std::promise<void> global;
        DispatchQueue::global().async([&] { global.set_value(); });
        global.get_future().get();
        DispatchQueue::finishGlobalWork();
    }
};
[[maybe_unused]] const bool queuesWithoutThreadsRole =
    zov::test::registerChildRole<QueuesWithoutThreadsRole>("QueuesWithoutThreads");

TEST(SerialQueue, WithoutThreadsRefusesWhatNeedsOneWithALineAndStaysUsable) {
    zov::test::ChildProcess child("QueuesWithoutThreads", {});
    EXPECT_TRUE(child.finished());
}

}  // namespace
