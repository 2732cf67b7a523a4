// What a written file takes from the file it replaces, and how it takes its
// name, for each writer of the platform: the data-file writer (settings,
// presets, screenshots) and the sound writer. The file it replaces keeps
// people out: by its bits, by its group, and by its access list (a person
// shares a take with one colleague: "setfacl -m u:colleague:r take.wav").
// Access lists are set with setfacl where the file system takes them.

#include "platform/audioengine/av_audio_file.h"
#include "platform/foundation/data_file.h"
#include "tests/support/access_lists.h"
#include "tests/support/audio_files.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace file_replacement {

namespace fs = std::filesystem;
namespace ae = platform::audioengine;
using platform::foundation::URL;

// A writer of the platform, writing the file at a path anew or over what
// is there.
struct Writer {
    const char* what;
    const char* fileName;  // of the kind it writes
    std::function<bool(const fs::path&)> write;
};

bool writeData(const fs::path& path) {
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    return platform::foundation::writeAtomically(URL::fileURL(path.string()), bytes);
}

bool writeSound(const fs::path& path) {
    const auto samples = zov::test::sineSamples(48000.0, 2, 4800, 441.0, 0.5f);
    const auto file = ae::AVAudioFile::forWriting(URL::fileURL(path.string()), {{ae::AVSampleRateKey, 48000}});
    auto buffer = platform::audiounit::AVAudioPCMBuffer::create(
        *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2), 4800);
    for (std::uint32_t c = 0; c < 2; ++c) {
        std::copy_n(samples.channel(c), samples.frames, buffer->floatChannelData()[c]);
    }
    buffer->setFrameLength(4800);
    return file && file->write(*buffer) && file->close();
}

const Writer kWriters[] = {
    {"the data-file writer", "preset.aupreset", writeData},
    {"the sound writer, WAV", "take.wav", writeSound},
    {"the sound writer, AAC", "take.m4a", writeSound},
};

mode_t bitsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool canRead(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::close(fd) == 0;
}

// People other than the writer, by user number; none of them has an
// account, and each is in no group but the one of its own number.
struct People {
    uid_t colleague = zov::test::anotherUser();
    uid_t member = colleague - 1;  // put in another's group where a check says so
    uid_t writer = colleague - 2;
};

// A folder the test's users may enter, and a file in it that a writer
// replaces.
class ReplacedFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0); }

    // The file `name` in a new folder of its own, holding "old", with the
    // bits `mode` and, unless `entries` is empty, those of an access list.
    // Empty when made, else why it could not be.
    std::string oldFile(const Writer& writer, mode_t mode, const std::string& entries, fs::path& made) {
        const fs::path folder = dir / std::to_string(next_++);
        fs::create_directory(folder);
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
        made = folder / writer.fileName;
        zov::test::writeFile(made, "old");
        EXPECT_EQ(::chmod(made.c_str(), mode), 0);
        return entries.empty() ? std::string() : zov::test::addToAccessList(made, entries);
    }

    zov::test::TempDir dir;
    const People people{};

private:
    int next_ = 0;
};

// A take shared with one colleague by an access list (0600 and
// "user:colleague:r") was, once replaced, open to the file's whole group
// and closed to the colleague: only st_mode passed on, whose group bits are
// the list's mask. The list passes on whole now, before the first byte.
TEST_F(ReplacedFile, KeepsTheAccessListOfTheFileItReplaces) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    for (const auto& writer : kWriters) {
        SCOPED_TRACE(writer.what);
        fs::path file;
        const std::string why =
            oldFile(writer, 0600, "u:" + std::to_string(people.colleague) + ":r,g::-,o::-", file);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        const std::string list = zov::test::accessListBytes(file);
        ASSERT_FALSE(list.empty());
        ASSERT_EQ(bitsOf(file), 0640u) << "the group bits are the list's mask";

        ASSERT_TRUE(writer.write(file));
        EXPECT_NE(zov::test::readFile(file), "old");
        EXPECT_EQ(zov::test::accessListBytes(file), list);
        EXPECT_EQ(bitsOf(file), 0640u);
        EXPECT_TRUE(zov::test::checkAsUser(people.colleague, [&] { return canRead(file); }))
            << "the colleague is let in as before";
        EXPECT_FALSE(zov::test::checkAsUser(people.member, 0, [&] { return canRead(file); }))
            << "the file's group is kept out as before";
    }
}

// A folder's default list gives a new file its entries. A file that had
// none, replaced there, took them (its mask its group bits), and so opened
// to the named user what the old file kept from everyone but its owner
// and group. It has none now, as the old file.
TEST_F(ReplacedFile, TakesNoListTheFileItReplacesDidNotHave) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    for (const auto& writer : kWriters) {
        SCOPED_TRACE(writer.what);
        fs::path file;
        ASSERT_EQ(oldFile(writer, 0640, "", file), "");
        const std::string why =
            zov::test::addToAccessList(file.parent_path(), "u:" + std::to_string(people.colleague) + ":rw", true);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }

        ASSERT_TRUE(writer.write(file));
        EXPECT_EQ(zov::test::accessListBytes(file), "");
        EXPECT_EQ(bitsOf(file), 0640u);
        EXPECT_FALSE(zov::test::checkAsUser(people.colleague, [&] { return canRead(file); }));
    }
}

// A writer who may not give the replacement the old file's group (it is
// not in that group) leaves it in a group of its own, which what the old
// file gave its group never let in: its own group gets nothing, with an
// access list or without. Those named in a list keep what it gave them.
TEST_F(ReplacedFile, AWriterOutsideTheFilesGroupOpensNothingToItsOwn) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    struct Case {
        const char* what;
        std::string entries;
        mode_t bits;          // of the replacement
        bool colleagueReads;  // after the replacement
    };
    const Case cases[] = {
        {"bits alone", "", 0600, false},
        {"with an access list", "u:" + std::to_string(people.colleague) + ":r,g::r", 0640, true},
    };
    for (const auto& writer : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + c.what);
            fs::path file;
            const std::string why = oldFile(writer, 0640, c.entries, file);
            if (!why.empty()) {
                GTEST_SKIP() << why;
            }
            ASSERT_EQ(::chown(file.parent_path().c_str(), people.writer, people.writer), 0);
            EXPECT_TRUE(zov::test::checkAsUser(people.member, 0, [&] { return canRead(file); }))
                << "the old file's group reads it";

            ASSERT_TRUE(zov::test::checkAsUser(people.writer, [&] { return writer.write(file); }));
            struct stat status {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, people.writer);
            EXPECT_EQ(status.st_gid, static_cast<gid_t>(people.writer)) << "the writer's own group";
            EXPECT_EQ(status.st_mode & 07777, c.bits);
            EXPECT_FALSE(zov::test::checkAsUser(people.member, people.writer, [&] { return canRead(file); }))
                << "a member of the writer's group reads the replacement";
            EXPECT_EQ(zov::test::checkAsUser(people.colleague, [&] { return canRead(file); }), c.colleagueReads);
        }
    }
}

// Replaces files with access lists, in the folder it is given, on a file
// system that takes no list (as sshfs and FAT take none) where the old
// files got theirs before: each replacement keeps bits alone, and those let
// no one do more than its list did. Its arguments after the folder are
// pairs of a list's entries and the bits expected of a file that had it.
class NoAccessListsRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_EQ(arguments.size() % 2, 1u);
        const fs::path dir = arguments.at(0);
        const auto fileFor = [&](const Writer& writer, std::size_t pair) {
            return dir / (std::to_string(pair) + writer.fileName);
        };
        for (const auto& writer : kWriters) {
            for (std::size_t pair = 1; pair < arguments.size(); pair += 2) {
                zov::test::writeFile(fileFor(writer, pair), "old");
                ASSERT_EQ(zov::test::addToAccessList(fileFor(writer, pair), arguments[pair]), "");
            }
        }
        ASSERT_TRUE(zov::test::refuseExtendedAttributeChanges());
        for (const auto& writer : kWriters) {
            for (std::size_t pair = 1; pair < arguments.size(); pair += 2) {
                SCOPED_TRACE(std::string(writer.what) + ", " + arguments[pair]);
                const fs::path file = fileFor(writer, pair);
                EXPECT_TRUE(writer.write(file));
                EXPECT_EQ(zov::test::accessListBytes(file), "");
                EXPECT_EQ(bitsOf(file), std::stoul(arguments[pair + 1], nullptr, 8));
            }
        }
    }
};
[[maybe_unused]] const bool noAccessListsRole = zov::test::registerChildRole<NoAccessListsRole>("NoAccessLists");

// Where the list cannot be given (a file system that takes none, or a
// process that may not give one), the bits were its mask and others' bits
// as they stood: the group got the named colleague's read, and a user the
// list shut out by name read the file as one of the others.
TEST_F(ReplacedFile, WhereNoListCanBeGivenTheBitsOpenNothingTheListKeptClosed) {
    const fs::path probe = dir / "probe";
    zov::test::writeFile(probe, "");
    const std::string colleague = std::to_string(people.colleague);
    if (const std::string why = zov::test::addToAccessList(probe, "u:" + colleague + ":r"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::remove(probe);
    const std::vector<std::string> pairs = {
        // Shared with one colleague alone: only the owner may read now.
        "u:" + colleague + ":r,g::-,o::-", "600",
        // Open to all but one colleague: to no one but the owner now.
        "u:" + colleague + ":-,g::r,o::r", "600",
        // A colleague may write besides: each class keeps what it had.
        "u:" + colleague + ":rw,g::r,o::r", "644",
        // A named group shut out: others lose what it lost.
        "g:" + colleague + ":-,g::r,o::r", "640",
    };
    std::vector<std::string> arguments = {dir.str()};
    arguments.insert(arguments.end(), pairs.begin(), pairs.end());
    zov::test::ChildProcess child("NoAccessLists", arguments);
    EXPECT_TRUE(child.finished());
}

// Whether the kernel tells a process of its own calls, as the watch of
// syncs and namings needs: tried in a child, since the watch stays.
bool kernelTellsCalls() {
    const auto probe = zov::test::forkUntilKilled([] { return zov::test::watchSyncsAndNamings(); });
    if (probe.pid <= 0) {
        ADD_FAILURE() << "no child could be made";
        return false;
    }
    EXPECT_EQ(::kill(probe.pid, SIGKILL), 0);
    EXPECT_EQ(::waitpid(probe.pid, nullptr, 0), probe.pid);
    return probe.prepared;
}

// Writes anew and over old files in the folder it is given (its first
// argument), with its calls watched, and on file systems as plain as FAT's
// (no file without a name, no hard links) when its second argument is
// "plain": each file is on the disk before any call gives it its name, and
// the folder after the last.
class SyncedWritesRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        const fs::path dir = arguments.at(0);
        if (arguments.at(1) == "plain") {
            ASSERT_TRUE(zov::test::restrictToPlainFileSystems());
        }
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        struct stat folder {};
        ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
        for (const auto& writer : kWriters) {
            for (const bool replacing : {false, true}) {
                SCOPED_TRACE(std::string(writer.what) + (replacing ? ", over a file" : ", anew"));
                const fs::path file = dir / ((replacing ? "old " : "new ") + std::string(writer.fileName));
                if (replacing) {
                    zov::test::writeFile(file, "old");
                }
                zov::test::takeWatchedCalls();
                ASSERT_TRUE(writer.write(file));
                const auto calls = zov::test::takeWatchedCalls();
                struct stat written {};
                ASSERT_EQ(::stat(file.c_str(), &written), 0);

                const auto namesIt = [&](const zov::test::WatchedCall& call) {
                    return call.kind == zov::test::WatchedCall::Kind::naming &&
                           fs::path(call.name).filename() == file.filename();
                };
                const auto first = std::find_if(calls.begin(), calls.end(), namesIt);
                ASSERT_NE(first, calls.end()) << "no call gave the file its name";
                const auto last = std::find_if(calls.rbegin(), calls.rend(), namesIt).base();
                EXPECT_TRUE(std::any_of(calls.begin(), first, [&](const zov::test::WatchedCall& call) {
                    return call.kind == zov::test::WatchedCall::Kind::sync && !call.folder &&
                           call.inode == written.st_ino;
                })) << "the file was not synced before it took its name";
                EXPECT_TRUE(std::any_of(last, calls.end(), [&](const zov::test::WatchedCall& call) {
                    return call.kind == zov::test::WatchedCall::Kind::sync && call.folder &&
                           call.inode == folder.st_ino;
                })) << "the folder was not synced after the file took its name";
            }
        }
    }
};
[[maybe_unused]] const bool syncedWritesRole = zov::test::registerChildRole<SyncedWritesRole>("SyncedWrites");

// The sound writer linked or renamed the finished file into place without
// a sync: a power cut soon after "the session's sound is in ..." could
// leave an empty or partial file where the old sound was. Every writer
// syncs the file before it takes its name, and the folder after, as the
// data-file writer synced the file.
TEST(FileReplacement, EveryFileIsOnTheDiskBeforeItTakesItsName) {
    if (!kernelTellsCalls()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    for (const char* fileSystem : {"usual", "plain"}) {
        SCOPED_TRACE(fileSystem);
        zov::test::TempDir dir;
        zov::test::ChildProcess child("SyncedWrites", {dir.str(), fileSystem});
        EXPECT_TRUE(child.finished());
    }
}

// Writes over an old file in the folder it is given (its first argument)
// with the writer its second argument numbers in kWriters, while the first
// sync of a file fails (EIO) as that of a disk that could not take the
// bytes: the write fails, the old file stays, and nothing else is named.
class FailedSyncRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        const fs::path dir = arguments.at(0);
        const Writer& writer = kWriters[std::stoul(arguments.at(1))];
        const fs::path file = dir / writer.fileName;
        zov::test::writeFile(file, "old");
        ASSERT_TRUE(zov::test::watchSyncsAndNamings(EIO));
        EXPECT_FALSE(writer.write(file));
        EXPECT_EQ(zov::test::readFile(file), "old");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{writer.fileName}) << "a file was named whose bytes a sync lost";
    }
};
[[maybe_unused]] const bool failedSyncRole = zov::test::registerChildRole<FailedSyncRole>("FailedSync");

// The kernel tells a failed write-back to one sync and forgets it, so a
// second sync of the same file succeeds though its bytes never reached the
// disk. The sound writer, whose file could not take its name, then synced
// again to keep it beside that name, and kept as whole a sound the disk had
// lost part of. A file whose sync failed takes no name.
TEST(FileReplacement, AFileWhoseSyncFailedTakesNoName) {
    if (!kernelTellsCalls()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    for (std::size_t writer = 0; writer < std::size(kWriters); ++writer) {
        SCOPED_TRACE(kWriters[writer].what);
        zov::test::TempDir dir;
        zov::test::ChildProcess child("FailedSync", {dir.str(), std::to_string(writer)});
        EXPECT_TRUE(child.finished());
    }
}

}  // namespace file_replacement
