// Writes to standard output and error wait for a reader that lets them fill
// up, and lose nothing, until the process exits: then a thread held in one
// holds the exit no more, whatever it wrote through (the filter of standard
// error, the line sink) and whatever the output is.

#include "platform/line_sink.h"
#include "platform/output_write.h"
#include "platform/repeated_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/held_output.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using zov::test::OutputKind;

// The outputs a program meets, among them one whose open file description,
// which the processes that hold it share, another of them made non-blocking
// (a write to it then fails where it would wait), and one the process may
// not open again (another user's pipe, as when root's shell runs it as
// another user).
struct Destination {
    const char* name;
    OutputKind kind;
    bool othersMadeItNonBlocking = false;
    bool mayNotOpenAgain = false;
};
const Destination kDestinations[] = {
    {"a pipe", OutputKind::pipe},
    {"a pipe that another process made non-blocking", OutputKind::pipe, true},
    {"a socket", OutputKind::socket},
    {"a terminal", OutputKind::terminal},
    {"a pipe the process may not open again", OutputKind::pipe, false, true},
};

// The opens that ask not to wait are refused, as the kernel refuses a
// process another user's pipe, however it opens it.
bool refuseOpensThatDoNotWait() {
    zov::test::SystemCallFilter filter;
    filter.refuseFlags(SYS_openat, 2, O_NONBLOCK, EACCES);
#ifdef SYS_open
    filter.refuseFlags(SYS_open, 1, O_NONBLOCK, EACCES);
#endif
    return filter.install();
}

// Makes descriptor `fd` the destination as it is found: in the process
// that writes, on its own (a filter holds for the process's life).
bool makeAsFound(const Destination& destination, int fd) {
    if (destination.othersMadeItNonBlocking) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            return false;
        }
    }
    return !destination.mayNotOpenAgain || refuseOpensThatDoNotWait();
}

// Said where a case cannot be played here; empty where it can.
std::string whyNotHere(const Destination& destination) {
    return destination.mayNotOpenAgain ? zov::test::SystemCallFilter::whyUnavailable() : "";
}

// All that comes from `fd` until its end (a terminal's is an error, EIO).
std::string readToTheEnd(int fd) {
    std::string all;
    char piece[65536];
    const int bound = static_cast<int>(zov::test::patience().count());
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, bound) == 0) {
            ADD_FAILURE() << "the output did not end";
            return all;
        }
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            all.append(piece, static_cast<std::size_t>(n));
        } else if (n == 0 || errno == EIO) {
            return all;
        } else if (errno != EINTR) {
            ADD_FAILURE() << "read: " << std::strerror(errno);
            return all;
        }
    }
}

// A text many times the room of any of the outputs, which its reader reads
// only once its writer waits for room (an output that says it is full may
// yet take more: a pipe of a page says so from its first line on); the
// process that writes it ends at once (_exit), so that what it had not
// written when the write returned is lost.
TEST(OutputWrite, AWriteWaitsForRoomAndLosesNothing) {
    std::string text;
    for (int n = 0; text.size() < (1u << 20); ++n) {
        text += "line " + std::to_string(n) + "\n";
    }
    for (const auto& destination : kDestinations) {
        SCOPED_TRACE(destination.name);
        if (const std::string why = whyNotHere(destination); !why.empty()) {
            std::printf("[ SKIPPED  ] %s: %s\n", destination.name, why.c_str());
            continue;
        }
        zov::test::Output output(destination.kind);
        ASSERT_EQ(output.failure(), "");
        const pid_t writer = ::fork();
        if (writer == 0) {
            if (!makeAsFound(destination, output.writeEnd())) {
                ::_exit(2);
            }
            platform::writeOutput(output.writeEnd(), text);
            ::_exit(0);
        }
        ASSERT_GT(writer, 0);
        EXPECT_TRUE(zov::test::waitFor([&] { return zov::test::asleepInAWrite(writer); }))
            << "the writer never waited for room";
        output.closeWriteEnd();
        const std::string read = readToTheEnd(output.readEnd());
        EXPECT_EQ(zov::test::answerWithin(writer, zov::test::patience()), 0);
        EXPECT_EQ(read.size(), text.size());
        EXPECT_TRUE(read == text) << "what came differs from what was written";
    }
}

// The ways a thread writes to standard output or error, each held in a
// write that waits for room.
struct Writer {
    const char* name;
    int fd;
    std::function<void()> prepare;
    std::function<void(long long n)> write;
};

void printToStandardError(long long n) { std::fprintf(stderr, "line %lld\n", n); }

const Writer kWriters[] = {
    {"standard error, through the filter", STDERR_FILENO, &platform::limitRepeatedLinesOnStandardError,
     &printToStandardError},
    {"standard error, through the filter, from a thread that blocks every signal", STDERR_FILENO,
     [] {
         platform::limitRepeatedLinesOnStandardError();
         sigset_t all;
         if (::sigfillset(&all) != 0 || ::pthread_sigmask(SIG_BLOCK, &all, nullptr) != 0) {
             ::_exit(2);
         }  // the thread started next has the mask
     },
     &printToStandardError},
    {"standard output, through the line sink", STDOUT_FILENO, [] {},
     [](long long n) { platform::printLine("line " + std::to_string(n)); }},
};

// In a process of its own, which runs no thread: for each writer and
// output, a copy of it whose thread is held in a write exits with a status
// of its choosing; the copy ends with it.
class ExitsWhileOutputIsHeld : public testing::Test {
    void TestBody() override {
        for (const auto& writer : kWriters) {
            for (const auto& destination : kDestinations) {
                SCOPED_TRACE(std::string(writer.name) + ", " + destination.name);
                if (const std::string why = whyNotHere(destination); !why.empty()) {
                    std::printf("[ SKIPPED  ] %s: %s\n", destination.name, why.c_str());
                    continue;
                }
                const zov::test::HeldOutput held{
                    .kind = destination.kind,
                    .fd = writer.fd,
                    .prepare =
                        [&] {
                            if (!makeAsFound(destination, writer.fd)) {
                                ::_exit(2);
                            }
                            writer.prepare();
                        },
                    .write = writer.write,
                };
                EXPECT_TRUE(zov::test::heldThenAnswers(
                    held,
                    [] {
                        std::exit(3);
                        return 1;
                    },
                    3));
            }
        }
    }
};
const bool exitsWhileHeldRole = zov::test::registerChildRole<ExitsWhileOutputIsHeld>("ExitsWhileOutputIsHeld");

TEST(OutputWrite, AThreadHeldInAWriteHoldsNotTheExit) {
    zov::test::ChildProcess child("ExitsWhileOutputIsHeld", {});
    child.go();
    EXPECT_TRUE(child.finished());
}

}  // namespace
