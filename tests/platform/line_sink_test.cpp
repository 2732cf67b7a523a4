#include "platform/line_sink.h"
#include "tests/support/child_process.h"
#include "tests/support/held_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

// A child the process forks while a thread of its own is held in a print
// (its standard output a pipe that no one reads) prints its own lines: a
// program it starts that way (a helper on its way to exec, a test's child)
// says what it has to say and ends.
class AChildForkedWhileAThreadPrints : public testing::Test {
    void TestBody() override {
        const std::string file = zov::test::childArguments().at(0);
        const zov::test::HeldOutput heldPrint{
            .fd = STDOUT_FILENO,
            .write = [](long long n) { platform::printLine("line " + std::to_string(n)); },
        };
        EXPECT_TRUE(zov::test::heldThenAnswers(
            heldPrint,
            [&] {
                const pid_t child = ::fork();
                if (child == 0) {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) != STDOUT_FILENO) {
                        ::_exit(2);
                    }
                    platform::printLine("the child's line");
                    ::_exit(0);
                }
                return zov::test::answerWithin(child, zov::test::patience()) == 0 ? 0 : 1;
            },
            0));
    }
};
const bool forkedWhilePrintingRole =
    zov::test::registerChildRole<AChildForkedWhileAThreadPrints>("AChildForkedWhileAThreadPrints");

TEST(LineSink, AThreadHeldInAPrintHoldsNoChildForkedMeanwhile) {
    zov::test::TempDir dir;
    const std::string file = (dir.path() / "child.txt").string();
    zov::test::ChildProcess child("AChildForkedWhileAThreadPrints", {file});
    child.go();
    EXPECT_TRUE(child.finished());
    EXPECT_EQ(zov::test::readFile(file), "the child's line\n");
}

}  // namespace
