// What a written file takes from the file it replaces, and how it takes its
// name, for each writer of the platform: the data-file writer (settings,
// presets, screenshots) and the sound writer. The file it replaces keeps
// people out: by its bits, by its group, and by its access list (a person
// shares a take with one colleague: "setfacl -m u:colleague:r take.wav").
// Access lists are set with setfacl where the file system takes them.

#include "platform/audioengine/av_audio_file.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"
#include "tests/support/access_lists.h"
#include "tests/support/audio_files.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/system_call_filter.h"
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
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace file_replacement {

namespace fs = std::filesystem;
namespace ae = platform::audioengine;
using platform::foundation::URL;
using zov::test::kMayRead;
using zov::test::kMayWrite;
using zov::test::rightsOf;

// A writer of the platform, writing the file at a path anew or over what
// is there.
// `error`, when given, says why a write failed.
struct Writer {
    const char* what;
    const char* fileName;  // of the kind it writes
    std::function<bool(const fs::path&, platform::Error* error)> write;
};

bool writeData(const fs::path& path, platform::Error* error) {
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    return platform::foundation::writeAtomically(URL::fileURL(path.string()), bytes, error);
}

bool writeSound(const fs::path& path, platform::Error* error) {
    const auto samples = zov::test::sineSamples(48000.0, 2, 4800, 441.0, 0.5f);
    const auto file = ae::AVAudioFile::forWriting(URL::fileURL(path.string()), {{ae::AVSampleRateKey, 48000}}, error);
    auto buffer = platform::audiounit::AVAudioPCMBuffer::create(
        *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2), 4800);
    for (std::uint32_t c = 0; c < 2; ++c) {
        std::copy_n(samples.channel(c), samples.frames, buffer->floatChannelData()[c]);
    }
    buffer->setFrameLength(4800);
    return file && file->write(*buffer, error) && file->close(error);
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

        ASSERT_TRUE(writer.write(file, nullptr));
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

        ASSERT_TRUE(writer.write(file, nullptr));
        EXPECT_EQ(zov::test::accessListBytes(file), "");
        EXPECT_EQ(bitsOf(file), 0640u);
        EXPECT_FALSE(zov::test::checkAsUser(people.colleague, [&] { return canRead(file); }));
    }
}

// A writer who may not give the replacement the old file's group (it is
// not in that group; the file is the writer's own, which only the
// superuser could have left in that group) leaves it in a group of its
// own, which what the old file gave its group never let in: its own group
// gets nothing, with an access list or without. Those named in a list
// keep what it gave them.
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
            ASSERT_EQ(::chown(file.c_str(), people.writer, 0), 0);
            EXPECT_TRUE(zov::test::checkAsUser(people.member, 0, [&] { return canRead(file); }))
                << "the old file's group reads it";

            ASSERT_TRUE(zov::test::checkAsUser(people.writer, [&] { return writer.write(file, nullptr); }));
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
                EXPECT_TRUE(writer.write(file, nullptr));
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
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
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

// A take or a preset that its owner made read-only (chmod a-w) was
// replaced without a word: a rename over a file asks nothing of the file,
// only of its folder, where cp and a shell's > say "Permission denied".
// Every writer asks now what open(2) for writing would say of the file,
// and leaves it as it is: by its own name, by another name of it (a hard
// link), through a link at the name, and when the file was made read-only
// while the new one was written (asked again before the rename; the
// sound, whole by then, is kept beside it, as one whose name was taken
// meanwhile). The superuser's writes here are bound by permissions, as a
// person's are: asked as access(2) asks, the kernel would have given it
// its capabilities back and said yes.
TEST_F(ReplacedFile, AFileItsOwnerMadeReadOnlyIsNeverReplaced) {
    enum class Protected { byItsBits, throughAHardLink, throughALinkAtItsName, whileItIsWritten };
    const std::pair<Protected, const char*> cases[] = {
        {Protected::byItsBits, "made read-only"},
        {Protected::throughAHardLink, "made read-only, with a second name"},
        {Protected::throughALinkAtItsName, "made read-only, a link of the owner's at the name"},
        {Protected::whileItIsWritten, "made read-only while the new file was written"},
    };
    zov::test::BoundByPermissions bound;
    ASSERT_TRUE(bound.bound());
    for (const auto& writer : kWriters) {
        for (const auto& [how, what] : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + what);
            fs::path file;
            ASSERT_EQ(oldFile(writer, how == Protected::whileItIsWritten ? 0644 : 0444, "", file), "");
            const fs::path folder = file.parent_path();
            fs::path written = file;
            std::vector<std::string> names = {writer.fileName};
            if (how == Protected::throughAHardLink) {
                fs::create_hard_link(file, folder / "second");
                names.insert(names.begin(), "second");
            } else if (how == Protected::throughALinkAtItsName) {
                written = folder / ("link " + std::string(writer.fileName));
                fs::create_symlink(writer.fileName, written);
                names.insert(names.begin(), written.filename().string());
            } else if (how == Protected::whileItIsWritten) {
                platform::foundation::PendingFileTesting::setBeforeFirstWrite(
                    [&](int, const std::string&, int) { EXPECT_EQ(::chmod(file.c_str(), 0444), 0); });
                if (std::string(writer.fileName) != "preset.aupreset") {
                    names.push_back(fs::path(writer.fileName).stem().string() + " (1)" +
                                    fs::path(writer.fileName).extension().string());
                }
            }
            std::sort(names.begin(), names.end());

            platform::Error error;
            EXPECT_FALSE(writer.write(written, &error));
            platform::foundation::PendingFileTesting::setBeforeFirstWrite({});
            EXPECT_TRUE(platform::foundation::isReadOnlyRefusal(error)) << error.debugDescription();
            EXPECT_EQ(error.localizedDescription, "It is read-only");
            EXPECT_EQ(zov::test::readFile(file), "old");
            EXPECT_EQ(bitsOf(file), 0444u);
            EXPECT_TRUE(fs::is_symlink(written) || written == file);
            EXPECT_EQ(zov::test::namesIn(folder), names) << "nothing else left beside it";
        }
    }
}

// Sets or clears the append-only flag of `path` (chattr +a), which only
// the superuser may, on a file system that keeps it; cleared again when the
// object goes, for the folder to be removed.
class AppendOnly {
public:
    explicit AppendOnly(fs::path path) : path_(std::move(path)) { set_ = change(true); }
    ~AppendOnly() {
        if (set_) {
            change(false);
        }
    }
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
    bool isSet() const { return set_; }

private:
    bool change(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    }
    fs::path path_;
    bool set_ = false;
};

// A file that may only be appended to (chattr +a) is one that open(2)
// opens for writing, so asking for access says yes; but the kernel refuses
// to rename over it, the superuser too, and a session learnt that only
// once its sound was whole, which it then kept beside it. It is refused
// before the write begins, and stays as it was.
TEST_F(ReplacedFile, AnAppendOnlyFileIsRefusedBeforeTheWriteBegins) {
    for (const auto& writer : kWriters) {
        SCOPED_TRACE(writer.what);
        fs::path file;
        ASSERT_EQ(oldFile(writer, 0644, "", file), "");
        const AppendOnly appendOnly(file);
        if (!appendOnly.isSet()) {
            GTEST_SKIP() << "no file can be made append-only here: only the superuser may, where the file system "
                            "keeps the flag";
        }
        bool began = false;
        platform::foundation::PendingFileTesting::setBeforeFirstWrite(
            [&](int, const std::string&, int) { began = true; });
        platform::Error error;
        EXPECT_FALSE(writer.write(file, &error));
        platform::foundation::PendingFileTesting::setBeforeFirstWrite({});
        EXPECT_FALSE(began) << "refused only once written";
        EXPECT_EQ(error.code, EPERM);
        EXPECT_EQ(error.localizedDescription, "It may only be appended to");
        EXPECT_EQ(zov::test::readFile(file), "old");
        EXPECT_EQ(zov::test::namesIn(file.parent_path()), std::vector<std::string>{writer.fileName});
    }
}

// Whether a writer replaces a file of another person's is what open(2)
// for writing says of it, by its bits, its group and its access list, in
// a team's folder (setgid, open to the team) where the writer is in the
// team: a teammate's file 0644 used to be replaced, and left its owner
// reading only. The superuser, whom open() lets write any file, replaces
// one read-only to all as before, and it stays as it was, its owner's.
TEST_F(ReplacedFile, AnotherPersonsFileIsReplacedOnlyWhereOpenWouldLetTheWriterWriteIt) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    const gid_t team = people.member;  // a group number of no account
    const gid_t owners = people.colleague;
    struct Case {
        const char* what;
        gid_t group;
        mode_t bits;
        std::string entries;  // an access list besides, in setfacl's form
        bool replaced;
    };
    const Case cases[] = {
        {"read-only to its group, the team", team, 0644, "", false},
        {"writable by its group, the team", team, 0664, "", true},
        {"read-only to the writer through an entry of its access list alone", owners, 0666,
         "u:" + std::to_string(people.writer) + ":r", false},
        {"writable through the access list's entry for the team", owners, 0644, "g:" + std::to_string(team) + ":rw",
         true},
    };
    for (const auto& writer : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + c.what);
            fs::path file;
            if (const std::string why = oldFile(writer, c.bits, c.entries, file); !why.empty()) {
                GTEST_SKIP() << why;
            }
            ASSERT_EQ(::chown(file.parent_path().c_str(), people.colleague, team), 0);
            ASSERT_EQ(::chmod(file.parent_path().c_str(), 02775), 0);
            ASSERT_EQ(::chown(file.c_str(), people.colleague, c.group), 0);

            EXPECT_TRUE(zov::test::checkAsUser(people.writer, team, [&] {
                platform::Error error;
                const bool written = writer.write(file, &error);
                return written == c.replaced && (written || platform::foundation::isReadOnlyRefusal(error));
            }));
            EXPECT_EQ(zov::test::readFile(file) == "old", !c.replaced);
            EXPECT_EQ(zov::test::namesIn(file.parent_path()), std::vector<std::string>{writer.fileName});
        }
        SCOPED_TRACE(std::string(writer.what) + ", the superuser over a file read-only to all");
        fs::path file;
        ASSERT_EQ(oldFile(writer, 0444, "", file), "");
        ASSERT_EQ(::chown(file.c_str(), people.colleague, owners), 0);
        EXPECT_TRUE(writer.write(file, nullptr));
        EXPECT_NE(zov::test::readFile(file), "old");
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, people.colleague);
        EXPECT_EQ(status.st_mode & 07777, 0444u);
    }
}

// A person shares a folder with one collaborator, and the collaborator
// saves over the person's file. Only the superuser gives a file away, so
// the replacement is the collaborator's; its access list, copied from the
// old file, where the person was the owner and needed no entry, gave the
// person nothing: they could neither read nor write their own take. The
// person is named in the replacement's list now, with what the old file
// gave its owner. The mask that entry needs caps everyone else of the
// group class as well, so nobody else may do more than before: not the
// file's group, not a named group the old mask held back, nor anyone else.
// Where the replacement stays in the old file's group, its members keep
// what they had. Where the new mask would give nothing (the owner shut out
// of their own file, the collaborator writing as one of the others), the
// kernel would pass the list by and let those it names in as others.
TEST_F(ReplacedFile, ACollaboratorsReplacementLeavesTheOwnerWhatTheyHad) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    const uid_t person = people.colleague;
    const uid_t collaborator = people.writer;
    const gid_t team = people.member;      // a group of the person's and the collaborator's
    const gid_t held = people.writer - 1;  // a group of no one here, which an access list names
    const std::string named = std::to_string(collaborator);
    struct Case {
        const char* what;
        mode_t folderBits;
        std::string folderEntries;  // and as its default list, which new files take
        gid_t group;                // of the folder and the file
        mode_t bits;
        std::string entries;
        gid_t collaboratorsGroup;
        unsigned personHas = kMayRead | kMayWrite;  // before and after
    };
    const Case cases[] = {
        {"a folder shared with the collaborator by its access list and its default one", 0750, "u:" + named + ":rwX",
         person, 0640, "", collaborator},
        {"a team's folder, a file open to the team", 0775, "", team, 0664, "", team},
        {"a folder and a file open to all, the file's mask holding a named group back", 0777, "", person, 0606,
         "g:" + std::to_string(held) + ":rw,m::r", collaborator},
        {"a folder open to all, a file that shuts out its owner and a named user but lets others write", 0777, "",
         person, 0006, "u:" + std::to_string(people.member) + ":-", collaborator, 0},
    };
    // Whom the check asks: the person, a member of the file's group, a
    // member of the named group, and someone else.
    const std::pair<uid_t, gid_t> observers[] = {
        {person, person}, {people.member, team}, {people.member, held}, {people.member, people.member}};
    for (const auto& writer : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + c.what);
            const fs::path folder = dir / ("shared " + std::to_string(&c - cases) + " " + writer.fileName);
            fs::create_directory(folder);
            ASSERT_EQ(::chown(folder.c_str(), person, c.group), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderBits), 0);
            if (!c.folderEntries.empty()) {
                for (const bool asDefault : {false, true}) {
                    if (const auto why = zov::test::addToAccessList(folder, c.folderEntries, asDefault); !why.empty()) {
                        GTEST_SKIP() << why;
                    }
                }
            }
            const fs::path file = folder / writer.fileName;
            zov::test::writeFile(file, "old");
            ASSERT_EQ(::chown(file.c_str(), person, c.group), 0);
            if (c.folderEntries.empty()) {
                ASSERT_EQ(::chmod(file.c_str(), c.bits), 0);
            }
            if (!c.entries.empty()) {
                if (const auto why = zov::test::addToAccessList(file, c.entries); !why.empty()) {
                    GTEST_SKIP() << why;
                }
            }
            std::vector<unsigned> before;
            for (const auto& [uid, group] : observers) {
                before.push_back(rightsOf(uid, group, file));
            }
            ASSERT_EQ(before.front(), c.personHas);

            ASSERT_TRUE(zov::test::checkAsUser(collaborator, c.collaboratorsGroup, [&] {
                platform::LineCapture capture;
                return writer.write(file, nullptr) && capture.lines().empty();
            })) << "the collaborator could not save, or a line was printed";
            struct stat status {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, collaborator) << "only the superuser gives a file away";
            EXPECT_NE(zov::test::readFile(file), "old");
            for (std::size_t i = 0; i < std::size(observers); ++i) {
                SCOPED_TRACE("user " + std::to_string(observers[i].first) + " in group " +
                             std::to_string(observers[i].second));
                const unsigned after = rightsOf(observers[i].first, observers[i].second, file);
                EXPECT_EQ(after & ~before[i], 0u) << "more than before: " << after << " where " << before[i];
                if (i == 0) {
                    EXPECT_EQ(after, c.personHas) << "the person cannot do with their file what they could";
                }
            }
        }
    }
}

// On a file system that keeps no access lists (sshfs, FAT), nobody can be
// named: a collaborator's replacement says in a line that it is the
// collaborator's now, its bits as the old file's, which let the person in
// as one of its group or of the others alone. A filter of system calls
// stands in for such a file system.
TEST_F(ReplacedFile, WhereNoOneCanBeNamedALineSaysWhoseTheReplacementIs) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const uid_t person = people.colleague;
    const uid_t collaborator = people.writer;
    const gid_t team = people.member;
    for (const auto& writer : kWriters) {
        SCOPED_TRACE(writer.what);
        fs::path file;
        ASSERT_EQ(oldFile(writer, 0664, "", file), "");
        ASSERT_EQ(::chown(file.parent_path().c_str(), person, team), 0);
        ASSERT_EQ(::chmod(file.parent_path().c_str(), 0775), 0);
        ASSERT_EQ(::chown(file.c_str(), person, team), 0);
        const std::string line = "WARNING: The file '" + file.string() + "' now belongs to the user " +
                                 std::to_string(collaborator) + ", who replaced it: its owner the user " +
                                 std::to_string(person) +
                                 " could neither keep it nor be let in by name, as its file system keeps no "
                                 "access lists.";
        EXPECT_TRUE(zov::test::checkAsUser(collaborator, team, [&] {
            platform::LineCapture capture;
            return zov::test::refuseExtendedAttributeChanges() && writer.write(file, nullptr) &&
                   capture.lines() == std::vector<std::string>{line};
        })) << line;
        EXPECT_EQ(zov::test::accessListBytes(file), "");
        EXPECT_EQ(bitsOf(file), 0664u);
        EXPECT_EQ(rightsOf(person, person, file), kMayRead) << "the person reads it as one of the others";
    }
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
                ASSERT_TRUE(writer.write(file, nullptr));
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
    if (!zov::test::canWatchSyncsAndNamings()) {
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
        EXPECT_FALSE(writer.write(file, nullptr));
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
    if (!zov::test::canWatchSyncsAndNamings()) {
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
