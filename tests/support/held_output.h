#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace zov::test {

// A process's standard output or error whose reader has stopped reading,
// and a thread of the process held in a write to it.

// The kinds of descriptor a program's output meets: a pipe (a shell's |),
// a socket (the system journal's), a terminal.
enum class OutputKind { pipe, socket, terminal };

// Both ends of an output of one kind, closed with it. Its room is small (a
// page for a pipe), so that a few lines fill it; a terminal passes the
// bytes as they are written (raw), as a pipe does.
class Output {
public:
    explicit Output(OutputKind kind);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Empty when it was made; else why not.
    const std::string& failure() const { return failure_; }
    // What a process writes to, and what its reader reads.
    int writeEnd() const { return write_; }
    int readEnd() const { return read_; }
    // So that the reader sees the end once the processes writing are gone.
    void closeWriteEnd();

private:
    int write_ = -1;
    int read_ = -1;
    std::string failure_;
};

// The exit status of process `pid`, or -1 when it ends by a signal or not
// within `bound` (it is killed then).
int answerWithin(pid_t pid, std::chrono::milliseconds bound);

// Whether task `task` (a process, or a thread of this one) sleeps in a
// write or in a wait for an output to take more, as a writer whose output
// takes no more does. A terminal may say it has room while its writer
// sleeps so: Linux wakes the writer when the terminal's reader reads, not
// when the bytes written move on to the reader's side, which frees the
// room the writer waits for.
bool asleepInAWrite(pid_t task);

// A thread held in a write to descriptor `fd` of a process, which is an
// output of `kind` that no one reads.
struct HeldOutput {
    OutputKind kind = OutputKind::pipe;
    int fd = 2;
    // Run in the process once `fd` is the output, before the thread starts.
    std::function<void()> prepare = [] {};
    // The thread's write number `n`; it writes until it is held.
    std::function<void(long long n)> write;
};

// Forks a copy of this process whose output is held so, which then does
// `then` and ends with its answer (_exit). Success when it answered
// `expected` within patience(); only a machine that hangs comes near that.
// From a process that runs no other thread (a child role), so that the
// copy lacks none that its `then` waits for.
testing::AssertionResult heldThenAnswers(const HeldOutput& held, const std::function<int()>& then, int expected);

}  // namespace zov::test
