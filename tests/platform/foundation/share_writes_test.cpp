// Writes on a Windows share as a Linux desktop reaches it through
// libsmbclient: its server refuses to rename or remove a file that is open,
// and removes the file at a rename's new name before it refuses. A file
// renamed while its descriptor was open deleted the person's file and
// left the new one under a hidden name; a new name could not be written at
// all, and a failed write left its temporary there, where no user
// attribute marks it for a later write to remove.

#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/child_process.h"
#include "tests/support/permission_bits.h"
#include "tests/support/strict_share.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <span>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace share_writes {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::PendingFile;
using platform::foundation::PendingFileTesting;
using platform::foundation::URL;
using zov::test::namesIn;
using zov::test::readFile;
using zov::test::TempDir;
using zov::test::writeFile;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

URL urlOf(const fs::path& path) { return URL::fileURL(path.string()); }

const std::string kCaseRefusal = "it does not tell capital from small letters";

class ShareWrites : public ::testing::Test {
protected:
    void SetUp() override {
        if (!share_.mounted()) {
            GTEST_SKIP() << share_.whyNot();
        }
    }

    void TearDown() override { PendingFileTesting::setBeforeFirstWrite({}); }

    fs::path onShare(const std::string& name) const { return share_.path() / name; }
    fs::path onServer(const std::string& name) const { return share_.onServer() / name; }

    TempDir dir_;
    zov::test::StrictShare share_{dir_ / "share"};
};

// Every writer that replaces a file or writes a new one: the session's
// sound and a screenshot (writeAtomically, over a file and new), a quick
// save (writeExclusively), an export with Replace and an import
// (writeCopy). A replaced file keeps its permissions.
TEST_F(ShareWrites, FilesAreReplacedAndWrittenAnewWithNothingLeftBeside) {
    writeFile(onServer("keep.wav"), "old take");
    fs::permissions(onServer("keep.wav"), fs::perms(0640));
    writeFile(onServer("export.aupreset"), "old export");
    writeFile(dir_ / "source.aupreset", "copied");
    struct Case {
        const char* name;
        std::function<bool(const URL&, Error*)> write;
        const char* written;
    };
    const auto atomically = [](const char* text) {
        return [text](const URL& url, Error* error) {
            return platform::foundation::writeAtomically(url, bytesOf(text), error);
        };
    };
    const auto copy = [&](bool replace) {
        return [&, replace](const URL& url, Error* error) {
            return platform::foundation::writeCopy(urlOf(dir_ / "source.aupreset"), url, replace, error);
        };
    };
    const Case cases[] = {
        {"keep.wav", atomically("new take"), "new take"},
        {"keep.wav", atomically("newer take"), "newer take"},
        {"screen.png", atomically("picture"), "picture"},
        {"quick save.aupreset",
         [](const URL& url, Error* error) {
             return platform::foundation::writeExclusively(url, bytesOf("saved"), error);
         },
         "saved"},
        {"export.aupreset", copy(true), "copied"},
        {"import.aupreset", copy(false), "copied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_TRUE(c.write(urlOf(onShare(c.name)), &error)) << error.localizedDescription;
        EXPECT_EQ(readFile(onServer(c.name)), c.written);
    }
    Error error;
    EXPECT_TRUE(platform::foundation::canWriteAtomically(urlOf(onShare("next.png")), &error))
        << error.localizedDescription;
    EXPECT_EQ(zov::test::permissionBits(onServer("keep.wav")), 0640u);
    EXPECT_EQ(namesIn(share_.onServer()), (std::vector<std::string>{"export.aupreset", "import.aupreset",
                                                                     "keep.wav", "quick save.aupreset",
                                                                     "screen.png"}));
}

// Where a file cannot be replaced, it stays as it was, the failure says
// why (never that the name is another file's in other letters), and the
// new file is removed. The share keeps a file read-only to everyone, the
// superuser too, and removes none that is in use: a take another program
// plays, a file made read-only while the new one was written. A full share
// fails the write itself.
TEST_F(ShareWrites, AFileThatCannotBeReplacedStaysAsItWasAndTheNewOneGoes) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& onServer)> before;  // before the write
        std::function<void(const fs::path& onServer)> during;  // before its first byte
        int code;
        std::string says;
    };
    const std::string readOnly = "It is read-only";
    const Case cases[] = {
        {"read-only", [](const fs::path& file) { fs::permissions(file, fs::perms(0444)); }, {}, EACCES, readOnly},
        {"made read-only meanwhile", {}, [](const fs::path& file) { fs::permissions(file, fs::perms(0444)); },
         EACCES, readOnly},
        {"in use", {}, {}, EBUSY, "It is in use, and its file system replaces no file in use"},
        {"full", [this](const fs::path&) { share_.full(true); }, {}, ENOSPC, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string(c.what) + ".wav";
        writeFile(onServer(name), "the person's");
        if (c.before) {
            c.before(onServer(name));
        }
        const fs::path file = onServer(name);
        PendingFileTesting::setBeforeFirstWrite([&](int, const std::string&, int) {
            if (c.during) {
                c.during(file);
            }
        });
        // Another program has the file open through the share.
        const platform::foundation::FileDescriptor player(
            c.code == EBUSY ? ::open(onShare(name).c_str(), O_RDONLY | O_CLOEXEC) : -1);
        Error error;
        EXPECT_FALSE(platform::foundation::writeAtomically(urlOf(onShare(name)), bytesOf("new"), &error));
        PendingFileTesting::setBeforeFirstWrite({});
        share_.full(false);
        EXPECT_EQ(error.code, c.code) << error.localizedDescription;
        EXPECT_EQ(error.localizedDescription, c.says);
        EXPECT_EQ(error.localizedDescription.find(kCaseRefusal), std::string::npos);
        EXPECT_EQ(readFile(onServer(name)), "the person's");
        EXPECT_EQ(namesIn(share_.onServer()), std::vector<std::string>{name}) << "the new file is removed";
        fs::permissions(onServer(name), fs::perms(0644));
        fs::remove(onServer(name));
    }
}

// A server gone away in the middle of a write fails it; the part written
// is removed once it answers again, where it stayed on the share before.
TEST_F(ShareWrites, APartWrittenBeforeTheServerWentAwayIsRemovedOnceItAnswers) {
    writeFile(onServer("take.wav"), "the person's");
    const auto part = bytesOf("part of the take");
    Error error;
    auto file = PendingFile::create(share_.path().string(), 0644, &error);
    ASSERT_TRUE(file) << error.localizedDescription;
    ASSERT_TRUE(platform::foundation::writeAll(file->fd(), part));
    share_.answers(false);
    EXPECT_FALSE(platform::foundation::writeAll(file->fd(), part));
    EXPECT_FALSE(file->putInPlace(onShare("take.wav").string(), true, &error));
    EXPECT_EQ(error.code, EIO);
    share_.answers(true);
    EXPECT_FALSE(file->putInPlace(onShare("take.wav").string(), true, &error)) << "a failed sync stays failed";
    file.reset();
    EXPECT_EQ(namesIn(share_.onServer()), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(readFile(onServer("take.wav")), "the person's");
}

// The share's client keeps a name it has looked up after another machine
// removed the file, or replaced it; the folder no longer lists the file it
// keeps. A write there was refused as one over another file in other
// letters; it writes the file now.
TEST_F(ShareWrites, ANameThatOnlyTheClientStillKnowsIsWrittenAsAnyOther) {
    const std::function<void(const fs::path&)> otherMachine[] = {
        [](const fs::path& file) { fs::remove(file); },
        [](const fs::path& file) {
            writeFile(file.string() + ".new", "the other machine's");
            fs::rename(file.string() + ".new", file);
        },
    };
    for (const auto& change : otherMachine) {
        writeFile(onServer("settings.plist"), "the person's");
        struct stat seen {};
        ASSERT_EQ(::lstat(onShare("settings.plist").c_str(), &seen), 0);
        change(onServer("settings.plist"));
        ASSERT_EQ(::lstat(onShare("settings.plist").c_str(), &seen), 0) << "the client keeps what it saw";
        Error error;
        EXPECT_TRUE(platform::foundation::writeAtomically(urlOf(onShare("settings.plist")), bytesOf("changed"), &error))
            << error.localizedDescription;
        EXPECT_EQ(readFile(onServer("settings.plist")), "changed");
        EXPECT_EQ(namesIn(share_.onServer()), std::vector<std::string>{"settings.plist"});
    }
}

// A file bound over another (a mount point, as containers have them) is
// replaced by no file system, in use or not: the write fails, as it did,
// in the system's own words, not as one over a file in use.
class MountPointWriterRole : public testing::Test {
    void TestBody() override {
        const fs::path dir = zov::test::childArguments().at(0);
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        writeFile(dir / "bound", "bound");
        writeFile(dir / "take.wav", "the person's");
        ASSERT_EQ(::mount((dir / "bound").c_str(), (dir / "take.wav").c_str(), nullptr, MS_BIND, nullptr), 0);
        Error error;
        EXPECT_FALSE(platform::foundation::writeAtomically(urlOf(dir / "take.wav"), bytesOf("new"), &error));
        EXPECT_EQ(error.code, EBUSY);
        EXPECT_EQ(error.localizedDescription, Error::posix(EBUSY).localizedDescription);
        EXPECT_EQ(readFile(dir / "take.wav"), "bound");
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"bound", "take.wav"}));
    }
};
[[maybe_unused]] const bool mountPointWriterRole =
    zov::test::registerChildRole<MountPointWriterRole>("MountPointWriter");

// Whether this process's root folder is a mount point (or the system
// cannot say): in a chroot to a plain folder it is not, and the role's
// mounts could not be kept from the rest of the machine, which a private
// namespace of mounts keeps them from by making its root's private.
bool rootIsAMountPoint() {
    struct statx root {};
    return ::statx(AT_FDCWD, "/", 0, 0, &root) != 0 || (root.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
           (root.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

TEST(ShareWriteLines, AFileBoundOverAnotherIsNotSaidToBeInUse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser binds a file over another";
    }
    if (!rootIsAMountPoint()) {
        GTEST_SKIP() << "the root folder is no mount point here (a chroot's), so a file bound over another could "
                        "not be kept from the rest of the machine";
    }
    TempDir dir;
    zov::test::ChildProcess child("MountPointWriter", {dir.str()});
    EXPECT_TRUE(child.finished());
}

}  // namespace share_writes
