#include "platform/line_sink.h"

#include <gtest/gtest.h>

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

}  // namespace
