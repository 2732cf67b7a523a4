// A program started with a standard descriptor closed finds the null device
// there, from before its libraries load: the files it opens then take
// other numbers. This suite is such a program, as every one the project
// builds is.

#include "tests/platform/descriptors_at_load.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// What descriptor `fd` of this process leads to, how it is open, and
// whether the programs it starts get it too.
std::string described(int fd) {
    std::error_code ec;
    const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    const int status = ::fcntl(fd, F_GETFL);
    const int kept = ::fcntl(fd, F_GETFD);
    if (ec || status < 0 || kept < 0) {
        return "closed";
    }
    const int access = status & O_ACCMODE;
    return target.string() + (access == O_RDWR ? ", read and written" : access == O_WRONLY ? ", written" : ", read") +
           ((kept & FD_CLOEXEC) != 0 ? ", closed on exec" : "");
}

// Writes what its standard descriptors are, and which were open as the
// libraries loaded, to the file named first.
class StandardDescriptorsOfAProgram : public testing::Test {
    void TestBody() override {
        std::string said;
        for (int fd = 0; fd <= 2; ++fd) {
            said += described(fd) + "\n";
        }
        said += "open as the libraries loaded: " + std::to_string(zov::test::standardDescriptorsOpenAtLoad()) + "\n";
        zov::test::writeFile(zov::test::childArguments().at(0), said);
    }
};
const bool descriptorsRole =
    zov::test::registerChildRole<StandardDescriptorsOfAProgram>("StandardDescriptorsOfAProgram");

// Descriptors the program was given stay as they are, and each one it was
// started without (a script's `>&-`, a launcher that closes them) is the
// null device, open for reading and writing as a daemon's are, and left to
// the programs it starts.
TEST(StandardDescriptors, AProgramStartedWithoutOneHasTheNullDeviceThereBeforeItsLibrariesLoad) {
    zov::test::TempDir dir;
    for (const char* name : {"input", "output", "errors"}) {
        zov::test::writeFile(dir / name, "");
    }
    const std::string given[] = {(dir / "input").string() + ", read", (dir / "output").string() + ", written",
                                 (dir / "errors").string() + ", written"};
    const std::string null = "/dev/null, read and written";
    struct Case {
        const char* closed;
        bool input, output, errors;
    };
    const Case cases[] = {
        {"", false, false, false},      {"<&-", true, false, false},       {">&-", false, true, false},
        {"2>&-", false, false, true},   {"<&- >&-", true, true, false},    {">&- 2>&-", false, true, true},
        {"<&- >&- 2>&-", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        const fs::path report = dir / "report";
        fs::remove(report);
        const auto run = zov::test::runProgram(
            "{ " + zov::test::childRoleCommand("StandardDescriptorsOfAProgram", {report.string()}) + " <" +
            zov::test::shellQuoted(dir / "input") + " >" + zov::test::shellQuoted(dir / "output") + " 2>" +
            zov::test::shellQuoted(dir / "errors") + " " + c.closed + "; }");
        EXPECT_EQ(run.status, 0) << run.output << zov::test::readFile(dir / "output")
                                 << zov::test::readFile(dir / "errors");
        EXPECT_EQ(zov::test::readFile(report), (c.input ? null : given[0]) + "\n" + (c.output ? null : given[1]) +
                                                   "\n" + (c.errors ? null : given[2]) +
                                                   "\nopen as the libraries loaded: 7\n");
    }
}

// Where the null device cannot be opened (a root without it, a sandbox
// that refuses it), the program says so on the standard descriptor it has
// and ends, before it does anything else.
TEST(StandardDescriptors, AProgramThatCannotOpenTheNullDeviceSaysSoAndEnds) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::TempDir dir;
    // Opens for reading and writing are refused, as where the device is
    // not there; the program's libraries are opened only to be read.
    zov::test::SystemCallFilter filter;
    filter.refuseFlags(SYS_openat, 2, O_RDWR, ENOENT);
#ifdef SYS_open
    filter.refuseFlags(SYS_open, 1, O_RDWR, ENOENT);
#endif
    const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
    const std::string said =
        program + ": /dev/null cannot be opened in place of a closed standard descriptor: No such file or directory\n";
    // On standard error, or on standard output where standard error is closed.
    for (const std::string closed : {">&- 2>said", "<&- >said 2>&-"}) {
        SCOPED_TRACE(closed);
        fs::remove(dir / "said");
        fs::remove(dir / "report");
        const std::string command = "cd " + zov::test::shellQuoted(dir.path()) + " && " +
                                    zov::test::childRoleCommand("StandardDescriptorsOfAProgram", {"report"}) + " " +
                                    closed;
        const pid_t child = ::fork();
        if (child == 0) {
            if (!filter.install()) {
                ::_exit(126);
            }
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(zov::test::readFile(dir / "said"), said);
        EXPECT_FALSE(fs::exists(dir / "report")) << "the program went on";
    }
}

}  // namespace
