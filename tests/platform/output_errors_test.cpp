// What a program could not write, said as it ends (output_errors.h), by
// the process that failed to write it alone.

#include "platform/line_sink.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Writes a line to its standard output, which takes nothing, through the
// line sink or the C library's stream (the first argument), then forks a
// child that writes nothing and ends with exit(0), what it says going to
// the file named second; how the child ended goes to the file named third.
class AChildForkedAfterAWriteFailed : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        const std::string said = arguments.at(1);
        // The suite's own lines have failed before this: only the line
        // below is this process's failure here.
        std::clearerr(stdout);
        if (arguments.at(0) == "the line sink") {
            platform::printLine("the parent's line");
        } else {
            (void)std::fputs("the parent's line\n", stdout);
            (void)std::fflush(stdout);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) != STDERR_FILENO) {
                ::_exit(2);
            }
            std::exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        zov::test::writeFile(arguments.at(2), "the child ended with " +
                                                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n");
    }
};
const bool forkedAfterAFailedWriteRole =
    zov::test::registerChildRole<AChildForkedAfterAWriteFailed>("AChildForkedAfterAWriteFailed");

// A child forked after its parent failed to write (a helper on its way to
// exec, a test's copy of itself) says nothing of that failure as it ends,
// and ends as it would have: the failure is the parent's, which says it.
TEST(OutputErrors, AChildForkedAfterItsParentFailedToWriteSaysNothingOfIt) {
    for (const std::string through : {"the line sink", "the stream"}) {
        SCOPED_TRACE(through);
        zov::test::TempDir dir;
        const auto said = dir / "the child said";
        const auto ended = dir / "the child ended";
        // The parent's standard error is the pipe the test reads.
        const auto run = zov::test::runProgram(
            "{ " +
            zov::test::childRoleCommand("AChildForkedAfterAWriteFailed", {through, said.string(), ended.string()}) +
            " > /dev/full; }");
        EXPECT_EQ(zov::test::readFile(ended), "the child ended with 0\n") << run.output;
        EXPECT_EQ(zov::test::readFile(said), "");
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.output, testing::HasSubstr("platform_tests: write error on standard output"));
    }
}

}  // namespace
