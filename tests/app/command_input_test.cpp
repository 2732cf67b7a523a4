// The typed commands of an interactive session, read from a pipe as the
// session asks for them.
#include "app/command_input.h"

#include "platform/dispatch/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zov {
namespace {

using platform::dispatch::RunLoop;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) {
            ::close(read);
        }
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

struct Received {
    std::vector<std::string> lines;
    int ends = 0;
};

// What an input hands over into `received`, a skipped line as "(skipped)".
CommandInput inputInto(int fd, Received& received) {
    return CommandInput(
        fd, [&received](std::string line) { received.lines.push_back(std::move(line)); },
        [&received] { received.lines.emplace_back("(skipped)"); }, [&received] { ++received.ends; });
}

// Waits on the main run loop until `count` lines have come.
bool await(const Received& received, std::size_t count) {
    return RunLoop::main().runUntil([&] { return received.lines.size() >= count; }, 60.0);
}

TEST(CommandInput, HandsOverOneLineForEachAskAndTheEndOnce) {
    RunLoop::main().reset();
    Pipe pipe;
    const std::string text = "unit\nplay\n\nwait 0.5";  // the last line has no line feed
    ASSERT_EQ(::write(pipe.write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    pipe.closeWrite();
    Received received;
    CommandInput input = inputInto(pipe.read, received);

    const std::vector<std::string> expected{"unit", "play", "", "wait 0.5"};
    for (std::size_t n = 1; n <= expected.size(); ++n) {
        input.next();
        input.next();  // asking twice for one line gets one line
        ASSERT_TRUE(await(received, n));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(received.lines.size(), n);
    }
    EXPECT_EQ(received.lines, expected);
    EXPECT_EQ(received.ends, 0);
    input.next();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received.ends > 0; }, 60.0));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(received.ends, 1);
    EXPECT_EQ(received.lines.size(), expected.size());
}

// Lines are joined across the reads that bring them, up to the longest
// kept; a longer one is read to its end and handed over as skipped, also
// the last one, without a line feed. Input without line feeds thus never
// piles up in the session.
TEST(CommandInput, ALineIsKeptUpToTheLongestAndALongerOneIsSkippedWhole) {
    RunLoop::main().reset();
    constexpr std::size_t kLongest = CommandInput::kLongestLineBytes;
    const std::string longest = "screen " + std::string(kLongest - 7, 'a');
    const std::string tooLong = std::string(kLongest + 1, 'b');
    const std::string text = "wait 0\r\n" + longest + "\n" + tooLong + "\ninfo\n" + tooLong + tooLong;
    Pipe pipe;
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t wrote = ::write(pipe.write, text.data() + at, text.size() - at);
            if (wrote <= 0) {
                return;
            }
            at += static_cast<std::size_t>(wrote);
        }
        pipe.closeWrite();
    });
    Received received;
    CommandInput input = inputInto(pipe.read, received);
    for (std::size_t handed = 0; received.ends == 0; handed = received.lines.size()) {
        input.next();
        if (!RunLoop::main().runUntil([&] { return received.lines.size() > handed || received.ends > 0; }, 60.0)) {
            break;
        }
    }
    writer.join();
    ASSERT_EQ(received.lines.size(), 5u);
    EXPECT_EQ(received.lines[0], "wait 0\r") << "the session's parser takes the carriage return as a blank";
    EXPECT_TRUE(received.lines[1] == longest) << "the longest kept line comes whole";
    EXPECT_EQ(received.lines[2], "(skipped)");
    EXPECT_EQ(received.lines[3], "info");
    EXPECT_EQ(received.lines[4], "(skipped)");
    EXPECT_EQ(received.ends, 1);
}

// A writer far ahead of the session: it can have written no more than what
// the session took, one buffer read ahead and what the pipe holds. The rest
// waits in the writer, not in the session's memory.
TEST(CommandInput, AWriterAheadOfTheSessionWaitsOnThePipe) {
    RunLoop::main().reset();
    Pipe pipe;
    const long pipeBytes = ::fcntl(pipe.write, F_GETPIPE_SZ);
    ASSERT_GT(pipeBytes, 0);
    const std::string line = "touch 100 200 begin\n";
    const std::size_t lines = 4 * static_cast<std::size_t>(pipeBytes) / line.size();
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        // The session stops reading before the end: the write then fails
        // instead of raising SIGPIPE for the whole test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (std::size_t i = 0; i < lines; ++i) {
            if (::write(pipe.write, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                return;
            }
            written += line.size();
        }
    });

    Received received;
    {
        CommandInput input = inputInto(pipe.read, received);
        for (std::size_t n = 1; n <= 40; ++n) {
            input.next();
            ASSERT_TRUE(await(received, n));
            const std::size_t taken = n * line.size();
            EXPECT_LE(written.load(), taken + CommandInput::kBufferBytes + static_cast<std::size_t>(pipeBytes))
                << "after line " << n;
        }
    }
    ::close(pipe.read);  // the writer's next write fails: it ends
    pipe.read = -1;
    writer.join();
    EXPECT_EQ(received.lines.size(), 40u);
    EXPECT_EQ(received.lines.back(), "touch 100 200 begin");
}

}  // namespace
}  // namespace zov
