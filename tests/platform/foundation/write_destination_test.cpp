#include "platform/foundation/write_destination.h"

#include "tests/support/other_user.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::foundation::WriteDestination;
using zov::test::kNobody;

// In a folder shared by all, where only a file's owner may replace it (the
// sticky bit, as /tmp has), a file of another user is refused before
// anything is written, instead of once the new file is whole; the user's
// own file there, and another's file in a folder without the bit, are
// taken. Run as a user who is not the superuser, which only the superuser
// can arrange.
TEST(WriteDestination, AnotherUsersFileInAStickyFolderIsRefusedAtOnce) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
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

    const int failed = zov::test::runAsUser(kNobody, [&] {
        platform::foundation::Error error;
        const bool refused = !WriteDestination::of((dir / "shared" / "theirs.wav").string(), &error) &&
                             error.code == EPERM;
        const bool mine = WriteDestination::of((dir / "shared" / "mine.wav").string()).has_value();
        const bool open = WriteDestination::of((dir / "open" / "theirs.wav").string()).has_value();
        return (refused ? 0 : 1) | (mine ? 0 : 2) | (open ? 0 : 4);
    });
    ASSERT_NE(failed, zov::test::kCouldNotBecomeUser) << "the user cannot be changed";
    ASSERT_GE(failed, 0) << "the check as the user did not end by itself";
    EXPECT_EQ(failed & 1, 0) << "another user's file in the shared folder is taken";
    EXPECT_EQ(failed & 2, 0) << "the user's own file in the shared folder is refused";
    EXPECT_EQ(failed & 4, 0) << "another user's file in a folder without the bit is refused";
}

// In a folder that others may write, a link at a write's name is followed
// only when the user or the folder's owner made it, as the kernel follows
// links in a folder shared by all: another's link there (made to lead the
// user's write into the user's own thesis) is refused, whether the folder
// is open to all with the sticky bit or to a group without it, and so is
// one on the way of a link of the user's own. A pipe or a device there is
// written into only when it is the user's own: another's pipe would get
// what was written, or hold the writer for good. In the user's own folder,
// which others may not write, all is as before. Run as a user who is not
// the superuser, with files of another user: only the superuser can
// arrange that.
TEST(WriteDestination, LinksAndPipesOthersMayHavePutThereAreFollowedOnlyWhenTheirOwnersMayBeTrusted) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << "only the superuser can give files to another user and run a check as someone else";
    }
    const uid_t other = zov::test::anotherUser();
    zov::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    struct Folder {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    for (const Folder folder : {Folder{"home", 0700, kNobody}, Folder{"sticky", 01777, 0}, Folder{"group", 0775, 0},
                                Folder{"private", 0755, kNobody}, Folder{"theirs", 01777, other}}) {
        fs::create_directory(dir / folder.name);
        ASSERT_EQ(::chown((dir / folder.name).c_str(), folder.owner, kNobody), 0);
        ASSERT_EQ(::chmod((dir / folder.name).c_str(), folder.mode), 0);
    }
    const fs::path thesis = dir / "home" / "thesis.txt";
    zov::test::writeFile(thesis, "my thesis");
    ASSERT_EQ(::chown(thesis.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(thesis.c_str(), 0600), 0);
    const auto link = [](const fs::path& to, const fs::path& at, uid_t owner) {
        return ::symlink(to.c_str(), at.c_str()) == 0 && ::lchown(at.c_str(), owner, owner) == 0;
    };
    const auto pipe = [](const fs::path& at, uid_t owner) {
        return ::mkfifo(at.c_str(), 0666) == 0 && ::chown(at.c_str(), owner, owner) == 0;
    };
    ASSERT_TRUE(link(thesis, dir / "sticky/theirs.wav", other));
    ASSERT_TRUE(link(thesis, dir / "sticky/mine.wav", kNobody));
    ASSERT_TRUE(link(thesis, dir / "group/theirs.wav", other));
    ASSERT_TRUE(link(thesis, dir / "group/mine.wav", kNobody));
    ASSERT_TRUE(link(thesis, dir / "private/theirs.wav", other));
    ASSERT_TRUE(link(thesis, dir / "theirs/owners.wav", other));
    ASSERT_TRUE(link("../group/theirs.wav", dir / "sticky/chain.wav", kNobody));
    ASSERT_TRUE(link("mine.wav", dir / "sticky/relative.wav", kNobody));
    ASSERT_TRUE(pipe(dir / "sticky/pipe.wav", other));
    ASSERT_TRUE(pipe(dir / "sticky/mypipe.wav", kNobody));
    ASSERT_TRUE(pipe(dir / "group/pipe.wav", other));
    ASSERT_TRUE(pipe(dir / "private/pipe.wav", other));
    ASSERT_TRUE(pipe(dir / "theirs/pipe.wav", other));
    const bool devices = zov::test::makeCharacterDevice(dir / "sticky/null.wav", 1, zov::test::kNullDevice) &&
                         ::chown((dir / "sticky/null.wav").c_str(), other, other) == 0;

    enum class Expect { followed, inPlace, refused };
    struct Case {
        const char* at;
        Expect expect;
    };
    const Case cases[] = {
        {"sticky/theirs.wav", Expect::refused},  {"sticky/mine.wav", Expect::followed},
        {"group/theirs.wav", Expect::refused},   {"group/mine.wav", Expect::followed},
        {"private/theirs.wav", Expect::followed}, {"theirs/owners.wav", Expect::followed},
        {"sticky/chain.wav", Expect::refused},   {"sticky/relative.wav", Expect::followed},
        {"sticky/pipe.wav", Expect::refused},    {"sticky/mypipe.wav", Expect::inPlace},
        {"group/pipe.wav", Expect::refused},     {"private/pipe.wav", Expect::inPlace},
        {"theirs/pipe.wav", Expect::refused},    {"sticky/null.wav", Expect::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        if (std::string(c.at) == "sticky/null.wav" && !devices) {
            continue;
        }
        const std::string path = (dir / c.at).string();
        const int result = zov::test::runAsUser(kNobody, [&] {
            platform::foundation::Error error;
            const auto destination = WriteDestination::of(path, &error);
            switch (c.expect) {
                case Expect::followed:
                    return destination && !destination->inPlace && fs::path(destination->path) == thesis ? 0 : 1;
                case Expect::inPlace:
                    return destination && destination->inPlace && destination->path == path ? 0 : 1;
                case Expect::refused:
                    return !destination && error.code == EPERM && !error.localizedDescription.empty() ? 0 : 1;
            }
            return 1;
        });
        ASSERT_NE(result, zov::test::kCouldNotBecomeUser) << "the user cannot be changed";
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(zov::test::readFile(thesis), "my thesis");
}

// What is written into in place is opened only while it is the node that
// was looked at: a pipe or a link put at its name since is not opened, so
// nothing reaches a reader of another's pipe or the file a link leads to.
TEST(WriteDestination, ANodeSwappedAfterItWasLookedAtIsNotOpened) {
    zov::test::TempDir dir;
    const auto path = (dir / "out.wav").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const auto destination = WriteDestination::of(path);
    ASSERT_TRUE(destination && destination->inPlace);

    ASSERT_EQ(::mkfifo((dir / "another").c_str(), 0600), 0);
    const int reader = ::open((dir / "another").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::rename((dir / "another").c_str(), path.c_str()), 0);
    platform::foundation::Error error;
    EXPECT_FALSE(platform::foundation::openInPlace(*destination, &error).isOpen());
    EXPECT_EQ(error.code, ESTALE);
    ::close(reader);

    zov::test::writeFile(dir / "notes.txt", "my notes");
    fs::remove(path);
    fs::create_symlink(dir / "notes.txt", path);
    EXPECT_FALSE(platform::foundation::openInPlace(*destination, &error).isOpen());
    EXPECT_EQ(error.code, ESTALE);
    EXPECT_EQ(zov::test::readFile(dir / "notes.txt"), "my notes");
}

}  // namespace
