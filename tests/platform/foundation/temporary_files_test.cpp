#include "platform/foundation/temporary_files.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A write past the file-size limit, or into a pipe no one reads, fails with
// the reason instead of ending the process; `folder` holds the file. True
// when both did.
bool writesFailAndTheProcessGoesOn(const fs::path& folder) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1;
    const int file = ::open((folder / "limited").c_str(), O_WRONLY | O_CREAT, 0600);
    const bool tooLarge = file >= 0 && ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && ::write(file, "ab", 2) == 1 &&
                          ::write(file, "b", 1) < 0 && errno == EFBIG;
    int ends[2];
    const bool broken = ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::write(ends[1], "a", 1) < 0 && errno == EPIPE;
    return tooLarge && broken;
}

// The threads of this process, as the kernel lists them.
std::ptrdiff_t threadCount() {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

// A process ended by SIGTERM, SIGINT or SIGHUP removes the files it was
// still writing, and only those, and ends as that signal ends a process;
// SIGXFSZ and SIGPIPE end no process but fail the write. The process is a
// child, signalled once it says it is ready. A file put at the name of one
// being written (by someone else who may write the folder) stays: it used
// to be removed in its place.
TEST(TemporaryFiles, ASignalRemovesTheUnfinishedFilesAndEndsTheProcessByIt) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        zov::test::TempDir dir;
        for (const char* name : {"unfinished", "finished", "reused", "swapped", "the person's", "someone else's"}) {
            zov::test::writeFile(dir / name, name);
        }
        const auto child = zov::test::forkUntilKilled([&] {
            // Whatever the test runner's own handling of the signals.
            for (const int handled : {signal, SIGXFSZ, SIGPIPE}) {
                std::signal(handled, SIG_DFL);
            }
            const auto threadsBefore = threadCount();
            platform::foundation::removeTemporaryFilesOnTermination();
            // Held open until the process ends, as a writer holds its file.
            const auto add = [&](const fs::path& path) {
                return platform::foundation::addTemporaryFile(path.string(),
                                                              ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            };
            // Slots are taken and given back, and a path too long to hold is
            // only left alone.
            const int finished = add(dir / "finished");
            add(dir / "unfinished");
            platform::foundation::forgetTemporaryFile(finished);
            add(dir / "reused");
            add(dir / "swapped");
            const bool swapped = ::rename((dir / "the person's").c_str(), (dir / "swapped").c_str()) == 0;
            const int anyFile = ::open((dir / "someone else's").c_str(), O_RDONLY | O_CLOEXEC);
            const bool tooLongRefused =
                platform::foundation::addTemporaryFile(
                    std::string(platform::foundation::maxTemporaryPathLength + 1, 'x'), anyFile) == -1;
            // No thread is started for it: a process may start helpers of its
            // own by forking before it starts any thread. (A forked process
            // has the one thread that forked, and beside it qemu-user's own,
            // where qemu runs it.)
            return swapped && tooLongRefused && threadCount() == threadsBefore &&
                   writesFailAndTheProcessGoesOn(dir.path());
        });
        const pid_t pid = child.pid;
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(child.prepared) << "a thread was started, a path too long to hold was taken, or a write past "
                                       "the size limit or into a broken pipe did not fail";
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(dir / "unfinished"));
        EXPECT_FALSE(fs::exists(dir / "reused"));
        EXPECT_TRUE(fs::exists(dir / "finished"));
        EXPECT_TRUE(fs::exists(dir / "someone else's"));
        EXPECT_EQ(zov::test::readFile(dir / "swapped"), "the person's");
    }
}

}  // namespace
