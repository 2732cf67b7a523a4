// Writing to a program the test started, which takes no more of its input:
// the write fails, and neither a signal nor a full pipe holds or ends the
// test's process.

#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A pipe whose far end plays the program's input.
struct Input {
    int reader = -1;
    int writer = -1;
    Input() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            reader = ends[0];
            writer = ends[1];
        }
    }
    ~Input() {
        for (const int fd : {reader, writer}) {
            if (fd >= 0) ::close(fd);
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

bool pipeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// A program that closed its input and lives on, and one that reads none of
// it (here once its pipe is full), from one thread and from two at once: no
// write is taken for done, the process gets no SIGPIPE, and none waits
// beyond its bound (a short one here).
TEST(WriteToProgram, FailsWhereTheProgramTakesNoMoreOfItsInput) {
    struct Case {
        const char* name;
        std::function<void(Input&)> program;
    };
    const Case cases[] = {
        {"it closed its input",
         [](Input& input) {
             ::close(input.reader);
             input.reader = -1;
         }},
        {"it reads none of it", [](Input& input) { ::fcntl(input.writer, F_SETPIPE_SZ, 4096); }},
    };
    const std::string text(3 * 4096, 'x');
    for (const auto& c : cases) {
        for (const int writers : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(writers) + " writing");
            Input input;
            ASSERT_GE(input.writer, 0);
            c.program(input);
            bool written[2] = {true, true};
            std::thread second;
            if (writers == 2) {
                second = std::thread([&] { written[1] = zov::test::writeToProgram(input.writer, text, 200ms); });
            }
            written[0] = zov::test::writeToProgram(input.writer, text, 200ms);
            if (second.joinable()) {
                second.join();
            }
            EXPECT_FALSE(written[0]);
            if (writers == 2) {
                EXPECT_FALSE(written[1]);
            }
            EXPECT_FALSE(pipeSignalPending());
        }
    }
}

}  // namespace
