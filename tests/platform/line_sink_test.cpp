#include "platform/line_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LineSink, CaptureSplitsLinesAndKeepsEmptyOnes) {
    platform::LineCapture capture;
    platform::printLine("first");
    platform::printLine("");
    platform::printText("no end");
    EXPECT_EQ(capture.text(), "first\n\nno end");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"first", "", "no end"}));
}

TEST(LineSink, InnermostCaptureReceivesTheText) {
    platform::LineCapture outer;
    {
        platform::LineCapture inner;
        platform::printLine("inner");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"inner"});
    }
    platform::printLine("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

// Lines another thread prints while a test takes them come out each once, in
// order: none is lost between reading the capture and starting it over.
TEST(LineSink, TakingWhileAnotherThreadPrintsLosesNoLine) {
    platform::LineCapture capture;
    constexpr int kLines = 20000;
    std::thread printer([] {
        for (int n = 0; n < kLines; ++n) platform::printLine(std::to_string(n));
    });
    std::vector<std::string> taken;
    while (taken.size() < static_cast<std::size_t>(kLines)) {
        for (auto& line : capture.take()) taken.push_back(std::move(line));
    }
    printer.join();
    for (int n = 0; n < kLines; ++n) {
        ASSERT_EQ(taken[static_cast<std::size_t>(n)], std::to_string(n));
    }
    EXPECT_TRUE(capture.take().empty());
}

}  // namespace
