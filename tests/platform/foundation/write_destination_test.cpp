#include "platform/foundation/write_destination.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using platform::foundation::WriteDestination;

// In a folder shared by all, where only a file's owner may replace it (the
// sticky bit, as /tmp has), a file of another user is refused before
// anything is written, instead of once the new file is whole; the user's
// own file there, and another's file in a folder without the bit, are
// taken. Run as a user who is not the superuser, which only the superuser
// can arrange.
TEST(WriteDestination, AnotherUsersFileInAStickyFolderIsRefusedAtOnce) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can run a check as another user";
    }
    constexpr uid_t kNobody = 65534;
    zov::test::TempDir dir;
    for (const char* folder : {"shared", "open"}) {
        fs::create_directory(dir / folder);
        zov::test::writeFile(dir / folder / "theirs.wav", "another user's take");
        ASSERT_EQ(::chmod((dir / folder / "theirs.wav").c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    zov::test::writeFile(dir / "shared" / "mine.wav", "my take");
    ASSERT_EQ(::chown((dir / "shared" / "mine.wav").c_str(), kNobody, kNobody), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(10);
        }
        platform::foundation::Error error;
        const bool refused = !WriteDestination::of((dir / "shared" / "theirs.wav").string(), &error) &&
                             error.code == EPERM;
        const bool mine = WriteDestination::of((dir / "shared" / "mine.wav").string()).has_value();
        const bool open = WriteDestination::of((dir / "open" / "theirs.wav").string()).has_value();
        ::_exit((refused ? 0 : 1) | (mine ? 0 : 2) | (open ? 0 : 4));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int failed = WEXITSTATUS(status);
    ASSERT_NE(failed, 10) << "the user cannot be changed";
    EXPECT_EQ(failed & 1, 0) << "another user's file in the shared folder is taken";
    EXPECT_EQ(failed & 2, 0) << "the user's own file in the shared folder is refused";
    EXPECT_EQ(failed & 4, 0) << "another user's file in a folder without the bit is refused";
}

}  // namespace
