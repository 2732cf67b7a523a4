#include "platform/foundation/temporary_files.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A process ended by SIGTERM or SIGINT removes the files it was still
// writing, and only those, and ends as that signal ends a process. The
// process is a child, signalled once it says it is ready.
TEST(TemporaryFiles, ASignalRemovesTheUnfinishedFilesAndEndsTheProcessByIt) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        zov::test::TempDir dir;
        for (const char* name : {"unfinished", "finished", "reused", "someone else's"}) {
            zov::test::writeFile(dir / name, name);
        }
        const auto child = zov::test::forkUntilKilled([&] {
            // Whatever the test runner's own handling of the signal.
            std::signal(signal, SIG_DFL);
            platform::foundation::removeTemporaryFilesOnTermination();
            // Slots are taken and given back, and a path too long to hold is
            // only left alone.
            const int finished = platform::foundation::addTemporaryFile((dir / "finished").string());
            platform::foundation::addTemporaryFile((dir / "unfinished").string());
            platform::foundation::forgetTemporaryFile(finished);
            platform::foundation::addTemporaryFile((dir / "reused").string());
            const bool tooLongRefused = platform::foundation::addTemporaryFile(std::string(
                                            platform::foundation::maxTemporaryPathLength + 1, 'x')) == -1;
            // No thread is started for it: a process may start helpers of its
            // own by forking before it starts any thread.
            const auto threads = std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
            return tooLongRefused && threads == 1;
        });
        const pid_t pid = child.pid;
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(child.prepared) << "a thread was started, or a path too long to hold was taken";
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(dir / "unfinished"));
        EXPECT_FALSE(fs::exists(dir / "reused"));
        EXPECT_TRUE(fs::exists(dir / "finished"));
        EXPECT_TRUE(fs::exists(dir / "someone else's"));
    }
}

}  // namespace
