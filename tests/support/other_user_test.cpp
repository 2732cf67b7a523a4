// Processes of other users, as the superuser's tests run them: a process
// that became another user is as one that user started, and what it runs
// of a build lying where that user cannot enter (a clone in the
// superuser's home, 0700) it runs from a copy, or the test is told why not.

#include "tests/support/child_process.h"
#include "tests/support/environment_variable.h"
#include "tests/support/other_user.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The kernel keeps a process whose user changed from being traced by
// that user, and a sanitised build's leak check traces the process at its
// exit from a task of its own as that user: where fs.suid_dumpable is 2
// (systemd-coredump's, apport's) every child role that became nobody ended
// with "LeakSanitizer has encountered a fatal error" after its test had
// passed.
TEST(OtherUser, AProcessThatBecameAnotherUserMayBeTracedByThem) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    EXPECT_TRUE(zov::test::checkAsUser(zov::test::kNobody, [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }));
    EXPECT_TRUE(zov::test::checkAsUser(zov::test::anotherUser(), zov::test::kNobodyGroup,
                                       [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }));
}

// A check that throws ends its copy there: unwound into the test, the copy
// went on with it and the tests after it as the other user, and the test
// took the end of all that for the check's answer.
TEST(OtherUser, ACheckThatThrowsEndsItsCopyThere) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    const auto throws = []() -> int { throw std::runtime_error("no answer"); };
    EXPECT_EQ(zov::test::runAsUser(zov::test::kNobody, throws), -1);
    EXPECT_FALSE(zov::test::checkAsUser(zov::test::kNobody, [&] { return throws() == 0; }));
}

// A root shell's TMPDIR may be a folder of root's alone (pam_tmpdir's
// /tmp/user/0, 0700): what the tests made there for processes of other
// users, those could not reach, and their checks failed.
TEST(OtherUser, TheTestsMakeTheirFoldersWhereOthersReachThem) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    zov::test::TempDir dir;
    fs::create_directories(dir / "user/0");
    const fs::path closed = fs::canonical(dir / "user/0");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "user").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    {
        const zov::test::EnvironmentVariable tmpdir("TMPDIR", closed.string());
        EXPECT_EQ(zov::test::openTemporaryFolderToOthers(),
                  "TMPDIR " + closed.string() + " is closed to other users (at " + closed.string() +
                      "): the tests make their folders in /tmp");
        EXPECT_STREQ(std::getenv("TMPDIR"), "/tmp");
    }
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    const fs::path open = closed / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0711), 0);
    for (const std::optional<std::string>& named : {std::optional<std::string>(open.string()),
                                                    std::optional<std::string>(), std::optional<std::string>("")}) {
        const zov::test::EnvironmentVariable tmpdir("TMPDIR", named);
        EXPECT_EQ(zov::test::openTemporaryFolderToOthers(), "") << named.value_or("unset");
        const char* now = std::getenv("TMPDIR");
        EXPECT_EQ(now == nullptr ? std::nullopt : std::optional<std::string>(now), named) << "changed";
    }
}

class ReachableBuildTest : public testing::Test {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
        }
        // A build of a program in a bundle of its own, which ends with 7
        // where it runs, and a library of the build's.
        zov::test::writeFile(program, "#!/bin/sh\nexit 7\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        zov::test::writeFile(libraries / "libpart.so", "a library");
        // Open to all as a build under umask 022 is, whatever the umask here.
        ASSERT_EQ(::chmod((libraries / "libpart.so").c_str(), 0644), 0);
        for (const fs::path& folder : {dir.path(), home, build.parent_path(), build, program.parent_path(), libraries}) {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        if (const auto why = zov::test::whyOthersCannotReach(build); !why.empty()) {
            GTEST_SKIP() << "the system's temporary folder is closed to other users: " << why;
        }
    }

    // The exit status of `program` run by another user with `environment`.
    static int runAs(const fs::path& program, const std::vector<std::string>& environment) {
        return zov::test::runAsUser(zov::test::anotherUser(), [&] {
            std::vector<char*> variables;
            for (const auto& variable : environment) {
                variables.push_back(const_cast<char*>(variable.c_str()));
            }
            variables.push_back(nullptr);
            char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(program.c_str(), arguments, variables.data());
            return 1;
        });
    }

    zov::test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path build = home / "clone/build";
    const fs::path program = build / "Program.app/Program";
    const fs::path libraries = build / "lib";
};

TEST_F(ReachableBuildTest, IsUsedWhereItLiesWhereOthersReachIt) {
    const zov::test::ReachableBuild reached(build, libraries, {program.parent_path()});
    ASSERT_EQ(reached.why(), "");
    EXPECT_EQ(reached(program), program);
    EXPECT_EQ(reached.environment(), std::vector<std::string>{});
    EXPECT_EQ(runAs(reached(program), reached.environment()), 7);
}

// Copied as it lies where it was built under umask 077 too: every user may
// read the copy and run its programs, and none but its owner change it.
TEST_F(ReachableBuildTest, IsCopiedWithItsLibrariesWhereOthersCannotEnterTheFolderItLiesIn) {
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    ASSERT_EQ(runAs(program, {}), 1) << "the program runs where it lies";
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    ASSERT_EQ(::chmod((libraries / "libpart.so").c_str(), 0660), 0);
    ASSERT_EQ(::chmod(libraries.c_str(), 0770), 0);
    fs::path copy;
    {
        const zov::test::ReachableBuild reached(build, libraries, {program.parent_path()});
        ASSERT_EQ(reached.why(), "");
        copy = reached(program);
        EXPECT_NE(copy, program);
        EXPECT_EQ(copy.filename(), "Program");
        EXPECT_EQ(copy.parent_path().filename(), "Program.app");
        EXPECT_EQ(runAs(copy, reached.environment()), 7);
        ASSERT_EQ(reached.environment().size(), 1u);
        EXPECT_TRUE(reached.environment()[0].starts_with("LD_LIBRARY_PATH=" + reached(libraries).string()))
            << reached.environment()[0];
        EXPECT_EQ(zov::test::readFile(reached(libraries) / "libpart.so"), "a library");
        EXPECT_EQ(zov::test::whyOthersCannotReach(reached(libraries)), "");
        const fs::path top = copy.parent_path().parent_path();
        const std::pair<fs::path, mode_t> modes[] = {{top, 0755},
                                                     {copy.parent_path(), 0755},
                                                     {copy, 0755},
                                                     {reached(libraries), 0755},
                                                     {reached(libraries) / "libpart.so", 0644}};
        for (const auto& [path, mode] : modes) {
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
            EXPECT_EQ(status.st_uid, ::geteuid()) << path;
            EXPECT_EQ(status.st_mode & 07777, mode) << path;
        }
    }
    EXPECT_FALSE(fs::exists(copy.parent_path().parent_path())) << "the copy is left behind";
}

// The process that made the copy killed, as the test runner's timeout
// kills it with its children, the copy goes with it.
TEST_F(ReachableBuildTest, IsRemovedWhenTheProcessThatMadeItIsKilled) {
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    const fs::path temporary = dir / "tmp";
    fs::create_directory(temporary);
    ASSERT_EQ(::chmod(temporary.c_str(), 0755), 0);
    const zov::test::EnvironmentVariable tmpdir("TMPDIR", temporary.string());
    const auto maker = zov::test::forkUntilKilled([&] {
        // Left to the kill.
        const auto* copy = new zov::test::ReachableBuild(build, libraries, {program.parent_path()});
        return copy->why().empty();
    });
    ASSERT_GT(maker.pid, 0);
    EXPECT_TRUE(maker.prepared);
    EXPECT_EQ(zov::test::namesIn(temporary).size(), 1u);
    ASSERT_EQ(::kill(maker.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(maker.pid, &status, 0), maker.pid);
    EXPECT_TRUE(zov::test::waitFor([&] { return zov::test::namesIn(temporary).empty(); }))
        << "the copy is left behind";
}

// Where the system's temporary folder is mounted noexec, a copy there could
// not be run: none is made, and the test is told why.
TEST_F(ReachableBuildTest, SaysWhyWhereTheTemporaryFolderRunsNoProgram) {
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    const zov::test::TinyFileSystem temporary(dir / "tmp", 1 << 20, MS_NOEXEC);
    if (!temporary.mounted()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    const zov::test::EnvironmentVariable tmpdir("TMPDIR", temporary.path().string());
    {
        const zov::test::ReachableBuild reached(build, libraries, {program.parent_path()});
        EXPECT_NE(reached.why().find("no program can be run from a copy of it in " + temporary.path().string() +
                                     ": its file system is mounted noexec"),
                  std::string::npos)
            << reached.why();
    }
    EXPECT_EQ(zov::test::namesIn(temporary.path()), std::vector<std::string>{}) << "the copy is left behind";
}

// Where the system's temporary folder is closed to others too, nothing is
// run: the test is told that neither can be reached, and why.
TEST_F(ReachableBuildTest, SaysWhyWhereNeitherTheBuildNorACopyCanBeReached) {
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    const fs::path temporary = home / "tmp";
    fs::create_directory(temporary);
    const zov::test::EnvironmentVariable tmpdir("TMPDIR", temporary.string());
    {
        const zov::test::ReachableBuild reached(build, libraries, {program.parent_path()});
        EXPECT_NE(reached.why().find("other users can reach neither the build (the user " +
                                     std::to_string(zov::test::anotherUser()) + " cannot reach " +
                                     program.parent_path().string() + ": Permission denied) nor its copy"),
                  std::string::npos)
            << reached.why();
    }
    EXPECT_EQ(zov::test::namesIn(temporary), std::vector<std::string>{}) << "the copy is left behind";
}

}  // namespace
