// What the writers remove of what they made, and nothing else: in folders
// that other people may write, one of them may rename a person's item as a
// temporary is named, mark it as a writer marks its temporaries, or put
// the person's item at the name of one.

#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/replacement_file.h"
#include "platform/foundation/temporary_files.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <future>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace writer_temporaries {

namespace fs = std::filesystem;
using platform::foundation::StagingFolder;
using platform::foundation::URL;

// The mark a writer sets on its temporaries, which anyone who may write an
// item may set too.
bool markAsTemporary(const fs::path& path) {
    return ::lsetxattr(path.c_str(), "user.zov-chorus.writer-temporary", "1", 1, 0) == 0;
}

bool writeInto(const fs::path& folder) {
    const std::vector<std::uint8_t> bytes{'x'};
    return platform::foundation::writeAtomically(URL::fileURL((folder / "screenshot.png").string()), bytes);
}

// A person's project in a team's folder (setgid, open to the team, without
// the sticky bit), with a subfolder the teammates may not change, and a
// person's note in a folder shared as /tmp is, open to the team to write.
// A teammate renamed the project as a temporary is named and marked it
// (any member may: the project is the team's to write), and marked the note,
// and the person's next write in either folder removed them: the project
// with the subfolder the teammate could not have removed, exit 0, no word.
// What someone else could have marked is no writer's temporary.
TEST(WriterTemporaries, WhatAnotherCouldHaveMarkedIsNeverRemoved) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    zov::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const uid_t teammate = zov::test::anotherUser();
    const fs::path team = dir / "team";
    const fs::path shared = dir / "shared";
    fs::create_directory(team);
    fs::create_directory(shared);
    ASSERT_EQ(::chown(team.c_str(), 0, teammate), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    zov::test::writeFile(team / "project/notes.txt", "my notes");
    zov::test::writeFile(team / "project/takes/take1.wav", "my take");
    ASSERT_EQ(::chmod((team / "project").c_str(), 0775), 0);
    ASSERT_EQ(::chmod((team / "project/takes").c_str(), 0755), 0);
    zov::test::writeFile(team / "mix.txt", "my mix");
    ASSERT_EQ(::chmod((team / "mix.txt").c_str(), 0664), 0);
    zov::test::writeFile(shared / ".writing-notes1", "my hidden notes");
    ASSERT_EQ(::chown((shared / ".writing-notes1").c_str(), 0, teammate), 0);
    ASSERT_EQ(::chmod((shared / ".writing-notes1").c_str(), 0664), 0);

    ASSERT_TRUE(zov::test::checkAsUser(teammate, [&] {
        return ::rename((team / "project").c_str(), (team / ".writing-Ab12Cd").c_str()) == 0 &&
               markAsTemporary(team / ".writing-Ab12Cd") &&
               ::rename((team / "mix.txt").c_str(), (team / ".writing-Cd34Ef").c_str()) == 0 &&
               markAsTemporary(team / ".writing-Cd34Ef") && markAsTemporary(shared / ".writing-notes1") &&
               ::unlink((team / ".writing-Ab12Cd/takes/take1.wav").c_str()) != 0;
    })) << "the teammate could not do what any member of the team may";

    for (const auto& path : {team / ".writing-Ab12Cd", team / ".writing-Cd34Ef", shared / ".writing-notes1"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(platform::foundation::isWriterTemporary(path.string()))
            << "it carries the mark, which someone else could have set";
        EXPECT_FALSE(platform::foundation::removeIfAbandoned(path.string()));
    }
    ASSERT_TRUE(writeInto(team));
    ASSERT_TRUE(writeInto(shared));
    EXPECT_EQ(zov::test::readFile(team / ".writing-Ab12Cd/notes.txt"), "my notes");
    EXPECT_EQ(zov::test::readFile(team / ".writing-Ab12Cd/takes/take1.wav"), "my take");
    EXPECT_EQ(zov::test::readFile(team / ".writing-Cd34Ef"), "my mix");
    EXPECT_EQ(zov::test::readFile(shared / ".writing-notes1"), "my hidden notes");
}

// A staging folder removes itself, whatever is in it, even a folder closed
// to its owner, and only itself: moved aside meanwhile, with the person's
// folder put at its name (as anyone who may write a team's folder may), it
// used to remove the person's folder by the name. It empties itself through
// its own descriptor and leaves what stands at its name.
TEST(WriterTemporaries, AStagingFolderRemovesOnlyItself) {
    zov::test::TempDir dir;
    const fs::path own = dir / "own";
    fs::create_directory(own);
    const auto removesItself = [&] {
        std::optional<StagingFolder> staging = StagingFolder::create(own.string());
        if (!staging) {
            return false;
        }
        const fs::path made = staging->path();
        struct stat status {};
        const bool writersAlone = ::stat(made.c_str(), &status) == 0 && (status.st_mode & 07777) == 0700;
        zov::test::writeFile(made / "copy/inner/preset.aupreset", "copied");
        const bool closed = ::chmod((made / "copy/inner").c_str(), 0500) == 0;
        staging.reset();
        return writersAlone && closed && !fs::exists(made);
    };
    // As someone whom the bits bind, where the test may be someone else.
    if (zov::test::canActAsOtherUsers()) {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(own.c_str(), zov::test::kNobody, zov::test::kNobodyGroup), 0);
        EXPECT_TRUE(zov::test::checkAsUser(zov::test::kNobody, removesItself));
    } else {
        EXPECT_TRUE(removesItself());
    }

    std::optional<StagingFolder> staging;
    zov::test::writeFile(dir / "project/notes.txt", "my notes");
    staging = StagingFolder::create(dir.str());
    ASSERT_TRUE(staging);
    const fs::path swapped = staging->path();
    zov::test::writeFile(swapped / "copy", "copied");
    fs::rename(swapped, dir / "aside");
    fs::rename(dir / "project", swapped);
    staging.reset();
    EXPECT_EQ(zov::test::readFile(swapped / "notes.txt"), "my notes");
    EXPECT_TRUE(fs::is_empty(dir / "aside")) << "what it held went all the same";
}

// Makes a file as a temporary with a name, on a file system as plain as
// FAT's, in the folder it is given; the person's file is put at its name
// (as anyone who may write the folder may put it there) before the
// temporary is dropped, and stays. It used to be removed by the name.
class SwappedNameRole : public testing::Test {
    void TestBody() override {
        const fs::path dir = zov::test::childArguments().at(0);
        zov::test::writeFile(dir / "thesis.txt", "my thesis");
        ASSERT_TRUE(zov::test::restrictToPlainFileSystems());
        auto file = platform::foundation::PendingFile::create(dir.string(), 0600);
        ASSERT_TRUE(file);
        const std::string name = file->temporaryName();
        ASSERT_FALSE(name.empty());
        fs::rename(dir / name, dir / "aside");
        fs::rename(dir / "thesis.txt", dir / name);
        file.reset();
        EXPECT_EQ(zov::test::readFile(dir / name), "my thesis");
    }
};
[[maybe_unused]] const bool swappedNameRole = zov::test::registerChildRole<SwappedNameRole>("SwappedName");

TEST(WriterTemporaries, ADroppedFileRemovesOnlyItsOwnName) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::TempDir dir;
    zov::test::ChildProcess child("SwappedName", {dir.str()});
    EXPECT_TRUE(child.finished());
}

// A cleaner (the end of another write in the folder) found a writer's
// temporary marked, and took its lock just after the writer had finished
// the file and let go of it to give it its name: it removed the finished
// file, and the write failed with "No such file or directory". So did one
// of two writes in a folder at once, now and then, on a file system that
// makes no files without a name. Here the writer finishes the file while
// the cleaner waits for the lock; the file cannot have its name (another
// file has it), and is kept beside it.
class FinishedAsTheCleanerLooksRole : public testing::Test {
    void TestBody() override {
        const fs::path dir = zov::test::childArguments().at(0);
        zov::test::writeFile(dir / "take.wav", "the person's");
        ASSERT_TRUE(zov::test::restrictToPlainFileSystems());
        auto file = platform::foundation::PendingFile::create(dir.string(), 0600);
        ASSERT_TRUE(file);
        const fs::path temporary = dir / file->temporaryName();
        ASSERT_EQ(::write(file->fd(), "new take", 8), 8);
        ASSERT_TRUE(platform::foundation::isWriterTemporary(temporary.string()));

        // The writer's thread is started before the filter, so that its
        // calls are not told: it would wait for itself.
        std::promise<int> listener;
        std::promise<platform::foundation::Error> finished;
        std::thread writer([&, told = listener.get_future()]() mutable {
            const int fd = told.get();
            platform::foundation::Error error;
            const bool lets =
                zov::test::letRunAfter(fd, [&] { file->putInPlace((dir / "take.wav").string(), false, &error); });
            finished.set_value(lets ? error : platform::foundation::Error::posix(ENOTRECOVERABLE));
            while (zov::test::letRunAfter(fd, {})) {
            }
        });
        writer.detach();
        zov::test::SystemCallFilter cleanerWaits;
        cleanerWaits.tell(SYS_flock);
        const int fd = cleanerWaits.installTelling();
        listener.set_value(fd);
        ASSERT_GE(fd, 0);

        EXPECT_FALSE(platform::foundation::removeIfAbandoned(temporary.string()));
        EXPECT_EQ(finished.get_future().get().code, EEXIST);
        EXPECT_TRUE(fs::exists(temporary)) << "the finished file is its writer's still";
        const auto beside = file->putBeside((dir / "take.wav").string());
        ASSERT_TRUE(beside);
        EXPECT_EQ(zov::test::readFile(dir / *beside), "new take");
        EXPECT_EQ(zov::test::readFile(dir / "take.wav"), "the person's");
    }
};
[[maybe_unused]] const bool finishedAsTheCleanerLooksRole =
    zov::test::registerChildRole<FinishedAsTheCleanerLooksRole>("FinishedAsTheCleanerLooks");

TEST(WriterTemporaries, AFileFinishedAsACleanerLooksIsNotTakenForAnAbandonedOne) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::TempDir dir;
    zov::test::ChildProcess child("FinishedAsTheCleanerLooks", {dir.str()});
    EXPECT_TRUE(child.finished());
}

// A writer killed as the file it made without a name was to take the name
// of the file it replaces: the file had a temporary's name by then, and
// was neither marked nor locked, so no later write removed it (a hidden
// copy of the whole file, for good). It is a temporary that the next write
// in the folder removes.
TEST(WriterTemporaries, AWriterKilledAsItsFileTakesItsNameLeavesWhatTheNextWriteRemoves) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::TempDir dir;
    if (const platform::foundation::FileDescriptor unnamed(
            ::open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        !unnamed.isOpen()) {
        GTEST_SKIP() << "the temporary folder's file system makes no files without a name";
    }
    const fs::path take = dir / "take.wav";
    zov::test::writeFile(take, "the person's");
    const pid_t writer = ::fork();
    if (writer == 0) {
        zov::test::SystemCallFilter killed;
        killed.end(SYS_renameat2);
#ifdef SYS_renameat
        killed.end(SYS_renameat);
#endif
        auto file = platform::foundation::createFileFor(take.string(), true);
        if (file && ::write(file->fd(), "new take", 8) == 8 && killed.install()) {
            file->putInPlace(take.string(), true);
        }
        ::_exit(1);
    }
    ASSERT_GT(writer, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed as it renamed: " << status;
    std::vector<std::string> left = zov::test::namesIn(dir.path());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(platform::foundation::isWriterTemporary((dir / left.front()).string())) << left.front();
    EXPECT_EQ(zov::test::readFile(take), "the person's");

    ASSERT_TRUE(writeInto(dir.path()));
    EXPECT_EQ(zov::test::namesIn(dir.path()), (std::vector<std::string>{"screenshot.png", "take.wav"}));
}

// Whether the process's group is the person's own, as distributions give
// each person one (see hasGroupOfItsOwn()).
bool groupIsThePersonsOwn() {
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr && user->pw_gid == ::getegid() && zov::test::hasGroupOfItsOwn(::geteuid());
}

// Under umask 002, a Debian desktop's default where each person's group is
// their own, a writer's temporary is open to its group, and the check that
// no one else could have marked it took that group for others: what a
// killed writer left was never removed. The person's own group is theirs;
// a team's group is not.
TEST(WriterTemporaries, WhatAKilledWriterLeftIsRemovedUnderTheUmasksOfDesktops) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* what;
        mode_t umask;
        bool teamGroup;  // the temporary is given a group of others
        bool removed;
    };
    const Case cases[] = {
        {"umask 022", 022, false, true},
        {"umask 002, the person's own group", 002, false, groupIsThePersonsOwn()},
        {"umask 002, a team's group", 002, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.teamGroup && !zov::test::canActAsOtherUsers()) {
            continue;  // only the superuser gives a file another's group
        }
        zov::test::TempDir dir;
        const pid_t writer = ::fork();
        if (writer == 0) {
            // A file system without unnamed files, where a write in
            // progress has a temporary's name, killed in the middle.
            ::umask(c.umask);
            if (zov::test::restrictToPlainFileSystems()) {
                auto file = platform::foundation::createFileFor((dir / "take.wav").string(), false);
                const auto team = static_cast<gid_t>(zov::test::anotherUser());
                if (file && (!c.teamGroup || ::fchown(file->fd(), static_cast<uid_t>(-1), team) == 0) &&
                    ::write(file->fd(), "half", 4) == 4) {
                    ::raise(SIGKILL);
                }
            }
            ::_exit(1);
        }
        ASSERT_GT(writer, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer did not get to the middle of its write: " << status;
        const std::vector<std::string> left = zov::test::namesIn(dir.path());
        ASSERT_EQ(left.size(), 1u);
        struct stat temporary {};
        ASSERT_EQ(::stat((dir / left.front()).c_str(), &temporary), 0);
        EXPECT_EQ(temporary.st_mode & 0777, 0666 & ~c.umask);

        ASSERT_TRUE(writeInto(dir.path()));
        std::vector<std::string> expected{"screenshot.png"};
        if (!c.removed) {
            expected.insert(expected.begin(), left.front());
        }
        EXPECT_EQ(zov::test::namesIn(dir.path()), expected);
    }
}

}  // namespace writer_temporaries

namespace writer_temporaries {

// Where a termination signal comes while a new file is written: as one of
// the files it makes where nothing stands is made.
struct SignalCase {
    const char* what;
    int made;            // which of the writer's files made where nothing stood: 1, its temporary; 2, the
                         // record of its claim; 3, the claim
    bool toTheWriter;    // sent to the writer's thread, else to the process (another thread takes it)
};

// The first call of the thread `writer` that `listener` tells after its
// `made`-th call that makes a file only where nothing stands (O_EXCL), the
// file made by then: there it sends SIGTERM, to `writer` or to the
// process, and then lets the calls run on.
void signalAfterMaking(int listener, pid_t writer, const SignalCase& c) {
    int made = 0;
    bool sent = false;
    const auto seen = [&](const seccomp_notif& call) {
        if (sent || static_cast<pid_t>(call.pid) != writer) {
            return;
        }
        if (made == c.made) {
            sent = c.toTheWriter ? ::syscall(SYS_tgkill, ::getpid(), writer, SIGTERM) == 0
                                 : ::kill(::getpid(), SIGTERM) == 0;
            return;
        }
        const auto flags = static_cast<unsigned>(call.data.nr == SYS_openat ? call.data.args[2] : 0);
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            ++made;
        }
    };
    for (;;) {
        zov::test::letRunAfterSeeing(listener, seen);
    }
}

// On FAT (no file without a name, no rename that refuses to replace, no
// links, no marks), a signal just as a quick save claimed its name left an
// empty "New Preset (1).aupreset" that the browser listed, and one just as
// a writer made its temporary left an empty hidden ".writing-" file for
// good: each was made before the signal's handler was told of it. So is
// the record of the claim (see write_records.h). Whether
// the signal comes to the writer's thread or to another (a signal to the
// process goes to any thread that takes it), the handler waits for the
// file to be told of, removes it, and the process ends by the signal:
// nothing is left, or the whole file where the writer put it first.
TEST(WriterTemporaries, ASignalAsANewFileIsMadeLeavesNothingHalfMade) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const SignalCase cases[] = {
        {"its temporary, to the writer", 1, true},
        {"its temporary, to the process", 1, false},
        {"the record of its claim, to the writer", 2, true},
        {"the record of its claim, to the process", 2, false},
        {"the claim of its name, to the writer", 3, true},
        {"the claim of its name, to the process", 3, false},
    };
    const std::string saved = "the whole preset";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zov::test::TempDir dir;
        const fs::path preset = dir / "New Preset (1).aupreset";
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGTERM, SIG_DFL);
            platform::foundation::removeTemporaryFilesOnTermination();
            // Threads started before the filters, whose own calls are not
            // told: the listener, which never takes the signal, and one that
            // does nothing but may take it.
            sigset_t termination;
            sigemptyset(&termination);
            sigaddset(&termination, SIGTERM);
            std::promise<int> told;
            ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
            std::thread([&, listener = told.get_future(), writer = static_cast<pid_t>(::syscall(SYS_gettid))]() mutable {
                signalAfterMaking(listener.get(), writer, c);
            }).detach();
            ::pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
            std::thread([] {
                for (;;) {
                    ::pause();
                }
            }).detach();
            zov::test::SystemCallFilter tells;
            tells.tell(SYS_openat);
            for (const long stat : {
#ifdef SYS_newfstatat
                     long{SYS_newfstatat},
#endif
#ifdef SYS_fstat
                     long{SYS_fstat},
#endif
#ifdef SYS_fstatat64
                     long{SYS_fstatat64},
#endif
                     long{SYS_statx}}) {
                tells.tell(stat);
            }
            if (!zov::test::restrictToPlainFileSystems()) {
                ::_exit(2);
            }
            const int listener = tells.installTelling();
            told.set_value(listener);
            if (listener < 0) {
                ::_exit(2);
            }
            const std::vector<std::uint8_t> bytes(saved.begin(), saved.end());
            platform::foundation::writeExclusively(URL::fileURL(preset.string()), bytes);
            // The write may be done before the handler on another thread
            // has ended the process.
            std::this_thread::sleep_for(zov::test::patience());
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << "the writer was not ended by the signal: " << status;
        const auto left = zov::test::namesIn(dir.path());
        if (!left.empty()) {
            EXPECT_EQ(left, std::vector<std::string>{preset.filename().string()});
            EXPECT_EQ(zov::test::readFile(preset), saved);
        }
    }
}

}  // namespace writer_temporaries
