/*
 * Checks that the print helpers queue their lines on the main queue instead of printing at once,
 * so that output appears when the loop is drained and in the order of the calls. The fixture
 * resets the loop before each test and captures lines throughout.
 */
#include "common/log.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::dispatch::RunLoop;

class LogTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().reset(); }
    platform::LineCapture capture_;
};

TEST_F(LogTest, LinesAppearOnlyWhenTheMainQueueIsDrained) {
    zov::safeprint("first");
    zov::debugprint("second");
    EXPECT_EQ(capture_.text(), "") << "the call returns before its line is printed";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(capture_.text(), "first\nsecond\n");
}

TEST_F(LogTest, EmptyMessagesAndTrailingLineFeeds) {
    zov::safeprint("");
    zov::safeprint("ends in a line feed\n");
    zov::safeprint("last");
    RunLoop::main().runUntilIdle();
    // Each message gets a line feed of its own, so one that already ends in a line feed is
    // followed by an empty line.
    EXPECT_EQ(capture_.text(), "\nends in a line feed\n\nlast\n");
}

TEST_F(LogTest, BurstFromAnotherThreadKeepsCallOrder) {
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) {
            zov::safeprint("line " + std::to_string(i));
        }
    });
    // Joining first means that all 200 lines are queued before the loop is drained.
    worker.join();
    RunLoop::main().runUntilIdle();
    const auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    }
}

}  // namespace
