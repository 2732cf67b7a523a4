// A line a library prints over and over reaches standard error a few times,
// with its count: the filter alone, fed as the C library feeds it, and the
// process's standard error stream through it, in a process of its own.

#include "platform/repeated_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/held_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::RepeatedLines;

// What the filter wrote, one entry a write.
struct Written {
    std::vector<std::string> writes;
    RepeatedLines lines{[this](std::string_view text) { writes.emplace_back(text); }};
    RepeatedLines::Clock::time_point now{};

    void take(const std::string& text, std::chrono::milliseconds later = 0ms) {
        now += later;
        lines.take(text, now);
    }
};

std::string repeated(std::int64_t count, const std::string& line) {
    return "Repeated " + std::to_string(count) + (count == 1 ? " more time: " : " more times: ") + line;
}

std::vector<std::string> times(int count, const std::string& line) { return std::vector<std::string>(count, line); }

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What reaches standard error for what libraries write, counts said at the
// end (flush) unless the case says otherwise.
TEST(RepeatedLines, ALineSaidOverAndOverPassesAFewTimesWithItsCount) {
    const std::string a = "Expression 'self->capture.ready || self->playback.ready' failed, line: 4100\n";
    const std::string b = "another library's line\n";
    struct Case {
        const char* name;
        std::function<void(Written&)> write;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one line 100,000 times",
         [&](Written& w) {
             for (int n = 0; n < 100'000; ++n) w.take(a);
         },
         joined({times(3, a), {repeated(99'997, a)}})},
        {"two lines in turn",
         [&](Written& w) {
             for (int n = 0; n < 1000; ++n) w.take(a + b);
         },
         joined({{a, b, a, b, a, b}, {repeated(997, a), repeated(997, b)}})},
        {"a line once more than shown",
         [&](Written& w) {
             for (int n = 0; n < 4; ++n) w.take(a);
         },
         joined({times(3, a), {repeated(1, a)}})},
        {"lines that differ",
         [&](Written& w) {
             for (int n = 0; n < 40; ++n) w.take("line " + std::to_string(n) + "\n");
         },
         [] {
             std::vector<std::string> all;
             for (int n = 0; n < 40; ++n) all.push_back("line " + std::to_string(n) + "\n");
             return all;
         }()},
        {"written a byte at a time, the last line unfinished",
         [&](Written& w) {
             for (const char c : a + a + "unfinished") w.take(std::string(1, c));
         },
         {a, a, "unfinished"}},
        {"a line no longer watched has its count said",
         [&](Written& w) {
             for (int n = 0; n < 10; ++n) w.take(a);
             for (std::size_t n = 0; n < RepeatedLines::kWatched; ++n) w.take("line " + std::to_string(n) + "\n");
             w.take(a);
         },
         [&] {
             // The sixteenth other line takes its place.
             auto all = times(3, a);
             for (std::size_t n = 0; n + 1 < RepeatedLines::kWatched; ++n) all.push_back("line " + std::to_string(n) + "\n");
             all.push_back(repeated(7, a));
             all.push_back("line " + std::to_string(RepeatedLines::kWatched - 1) + "\n");
             all.push_back(a);  // watched afresh
             return all;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Written w;
        c.write(w);
        w.lines.flush();
        EXPECT_EQ(w.writes, c.expected);
    }
}

// A line too long to watch passes whole every time, whatever pieces it came in.
TEST(RepeatedLines, ALineTooLongToWatchPassesEveryTime) {
    const std::string longLine = std::string(RepeatedLines::kLongestWatched + 10, 'x') + "\n";
    Written w;
    for (int n = 0; n < 5; ++n) {
        w.take(longLine.substr(0, 100));
        w.take(longLine.substr(100));
    }
    w.take("short\n");
    w.lines.flush();
    std::string all;
    for (const auto& write : w.writes) all += write;
    std::string expected;
    for (int n = 0; n < 5; ++n) expected += longLine;
    EXPECT_EQ(all, expected + "short\n");
}

// A line that goes on for long has its count said while it goes on, at
// most once a while, each while twice the one before.
TEST(RepeatedLines, ALineThatGoesOnHasItsCountSaidEveryTimeLessOften) {
    const std::string a = "a line\n";
    Written w;
    for (int n = 0; n < 1000; ++n) w.take(a, 100ms);  // 100 s
    const auto written = w.writes;
    w.lines.flush();
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 3), times(3, a));
    // Said after 10, 20 and 40 s of being left out: at 10.4, 30.4 and 70.4 s.
    EXPECT_EQ(std::vector<std::string>(written.begin() + 3, written.end()),
              (std::vector<std::string>{repeated(101, a), repeated(200, a), repeated(400, a)}));
    EXPECT_EQ(w.writes.back(), repeated(1000 - 3 - 101 - 200 - 400, a)) << "the rest when flushed";
}

// A role whose standard error is the file named by its first argument,
// filtered.
class FilteredStandardError : public testing::Test {
protected:
    void SetUp() override {
        const std::string file = zov::test::childArguments().at(0);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::dup2(fd, STDERR_FILENO), STDERR_FILENO);
        ::close(fd);
        platform::limitRepeatedLinesOnStandardError();
    }
};

// What reached the standard error of `role`, played to its end.
std::string standardErrorOf(const char* role) {
    zov::test::TempDir dir;
    const std::string file = (dir.path() / "stderr.txt").string();
    zov::test::ChildProcess child(role, {file});
    child.go();
    EXPECT_TRUE(child.finished());
    return zov::test::readFile(file);
}

// In a process of its own, whose standard error is a file: a thread writes a
// line 100,000 times through the C library's standard error stream, as a
// library does, then another line; the file gets the line three times, the
// other line, and, as the process exits, the count of the rest.
class StandardErrorOfAProcess : public FilteredStandardError {
    void TestBody() override {
        std::thread library([] {
            for (int n = 0; n < 100'000; ++n) {
                std::fprintf(stderr, "Expression '%s' failed in '%s', line: %d\n", "self->playback.ready", "pa.c", 4100);
            }
            std::fprintf(stderr, "done\n");
        });
        library.join();
    }
};
const bool standardErrorRole = zov::test::registerChildRole<StandardErrorOfAProcess>("StandardErrorOfAProcess");

TEST(RepeatedLines, TheProcessStandardErrorCarriesALibrarysRepeatedLineAFewTimes) {
    const std::string line = "Expression 'self->playback.ready' failed in 'pa.c', line: 4100\n";
    EXPECT_EQ(standardErrorOf("StandardErrorOfAProcess"), line + line + line + "done\n" + repeated(99'997, line));
}

// A child forked from the process (a library's helper that ends with exit()
// rather than exec) says none of the counts that its parent has not said
// yet: the parent says them, once.
class AChildForkedWithCountsUnsaid : public FilteredStandardError {
    void TestBody() override {
        for (int n = 0; n < 10; ++n) {
            std::fprintf(stderr, "a line\n");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            std::exit(0);
        }
        ASSERT_GT(child, 0);
        EXPECT_EQ(zov::test::answerWithin(child, zov::test::patience()), 0);
    }
};
const bool countsUnsaidRole = zov::test::registerChildRole<AChildForkedWithCountsUnsaid>("AChildForkedWithCountsUnsaid");

TEST(RepeatedLines, AForkedChildThatExitsSaysNoneOfItsParentsCounts) {
    const std::string line = "a line\n";
    EXPECT_EQ(standardErrorOf("AChildForkedWithCountsUnsaid"), line + line + line + repeated(7, line));
}

// GLib's messages (pango's among them, and the last words of its fatal
// errors), which GLib writes only to a stream that tells its descriptor,
// reach the file through the filter, counted where they repeat as any
// library's lines are.
class GLibMessagesOfAProcess : public FilteredStandardError {
    void TestBody() override {
        g_log("Pango", G_LOG_LEVEL_WARNING, "%s", "a font cannot be found");
        for (int n = 0; n < 1000; ++n) {
            g_printerr("a line a library prints with GLib\n");
        }
    }
};
const bool glibRole = zov::test::registerChildRole<GLibMessagesOfAProcess>("GLibMessagesOfAProcess");

TEST(RepeatedLines, TheProcessStandardErrorCarriesGLibsMessages) {
    const std::string text = standardErrorOf("GLibMessagesOfAProcess");
    EXPECT_THAT(text, testing::HasSubstr("Pango-WARNING **"));
    EXPECT_THAT(text, testing::HasSubstr("a font cannot be found\n"));
    const std::string line = "a line a library prints with GLib\n";
    EXPECT_THAT(text, testing::EndsWith(line + line + line + repeated(997, line)));
}

// A process whose standard error is a pipe that no one reads, with a thread
// of its own held in a write to it through the filter, as a library's
// thread is held once the pipe is full.
const zov::test::HeldOutput heldStandardError{
    .prepare = [] { platform::limitRepeatedLinesOnStandardError(); },
    .write = [](long long n) { std::fprintf(stderr, "line %lld\n", n); },
};

// A program the process starts by fork (a library's helper) writes its own
// lines on its way to exec, whatever the process's threads were writing.
class AChildForkedWhileAThreadWrites : public testing::Test {
    void TestBody() override {
        const std::string file = zov::test::childArguments().at(0);
        EXPECT_TRUE(zov::test::heldThenAnswers(
            heldStandardError,
            [&] {
                const pid_t child = ::fork();
                if (child == 0) {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    ::dup2(fd, STDERR_FILENO);
                    std::fprintf(stderr, "the child's line\n");
                    ::_exit(0);
                }
                return zov::test::answerWithin(child, zov::test::patience()) == 0 ? 0 : 1;
            },
            0));
    }
};
const bool forkedRole = zov::test::registerChildRole<AChildForkedWhileAThreadWrites>("AChildForkedWhileAThreadWrites");

// The process ends when it exits, as it would without the filter.
class AProcessExitsWhileAThreadWrites : public testing::Test {
    void TestBody() override {
        EXPECT_TRUE(zov::test::heldThenAnswers(
            heldStandardError,
            [] {
                std::exit(0);
                return 1;
            },
            0));
    }
};
const bool exitsRole = zov::test::registerChildRole<AProcessExitsWhileAThreadWrites>("AProcessExitsWhileAThreadWrites");

// A thread held in a write to standard error (its reader has stopped
// reading) holds neither a child forked meanwhile nor the process's exit.
TEST(RepeatedLines, AThreadHeldInAWriteToStandardErrorHoldsNeitherAForkedChildNorTheExit) {
    zov::test::TempDir dir;
    const std::string file = (dir.path() / "child.txt").string();
    for (const char* role : {"AChildForkedWhileAThreadWrites", "AProcessExitsWhileAThreadWrites"}) {
        SCOPED_TRACE(role);
        zov::test::ChildProcess child(role, {file});
        child.go();
        EXPECT_TRUE(child.finished());
    }
    EXPECT_EQ(zov::test::readFile(file), "the child's line\n");
}

}  // namespace
