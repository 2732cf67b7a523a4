#include "platform/foundation/file_manager.h"
#include "platform/foundation/file_manager_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/other_file_system.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_calls.h"

#include <gtest/gtest.h>

#include <sys/personality.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::FileManagerDelegate;
using platform::foundation::SearchPathDirectory;
using platform::foundation::SearchPathDomainMask;
using platform::foundation::URL;
using zov::test::TempDir;
using zov::test::writeFile;

TEST(FileManager, CurrentFolderIsItsOwnAndNeverTheProcesses) {
    TempDir dir;
    writeFile(dir / "sub/file.txt", "x");
    const fs::path processFolder = fs::current_path();

    FileManager manager;
    ASSERT_TRUE(manager.changeCurrentDirectoryPath(dir.str()));
    EXPECT_EQ(fs::current_path(), processFolder);
    EXPECT_TRUE(manager.fileExists("sub/file.txt"));
    EXPECT_EQ(manager.absolutePath("sub/../sub/file.txt"), (dir / "sub/file.txt").string());

    EXPECT_FALSE(manager.changeCurrentDirectoryPath("missing"));
    EXPECT_EQ(manager.currentDirectoryPath(), dir.str());
}

TEST(FileManager, CreateDirectoryReportsWhatStandsInTheWay) {
    TempDir dir;
    writeFile(dir / "file", "x");
    auto& manager = FileManager::defaultManager();

    EXPECT_TRUE(manager.createDirectory(URL::fileURL((dir / "a/b/c").string()), true));
    bool isDirectory = false;
    EXPECT_TRUE(manager.fileExists((dir / "a/b/c").string(), isDirectory));
    EXPECT_TRUE(isDirectory);

    Error error;
    EXPECT_FALSE(manager.createDirectory(URL::fileURL((dir / "file/below").string()), true, &error));
    EXPECT_FALSE(error.localizedDescription.empty());
    EXPECT_FALSE(manager.createDirectory(URL::fileURL((dir / "file").string()), true, &error));
    EXPECT_FALSE(manager.createDirectory(URL::fileURL((dir / "a").string()), false, &error));
}

TEST(FileManager, CopyMoveRemoveAndList) {
    TempDir dir;
    writeFile(dir / "src/one.txt", "1");
    writeFile(dir / "src/two.txt", "2");
    auto& manager = FileManager::defaultManager();
    const URL src = URL::fileURL((dir / "src").string());

    ASSERT_TRUE(manager.copyItem(src, URL::fileURL((dir / "copy").string())));
    EXPECT_EQ(zov::test::readFile(dir / "copy/two.txt"), "2");
    EXPECT_FALSE(manager.copyItem(src, URL::fileURL((dir / "copy").string())))
        << "copying never overwrites";

    const auto names = manager.contentsOfDirectory((dir / "copy").string());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_FALSE(manager.contentsOfDirectory((dir / "nothing").string()));

    ASSERT_TRUE(manager.moveItem(URL::fileURL((dir / "copy").string()),
                                 URL::fileURL((dir / "moved").string())));
    EXPECT_TRUE(fs::exists(dir / "moved/one.txt"));
    EXPECT_TRUE(manager.removeItem(URL::fileURL((dir / "moved").string())));
    EXPECT_FALSE(fs::exists(dir / "moved"));
    EXPECT_FALSE(manager.removeItem(URL::fileURL((dir / "moved").string())));
}

// rename(2) answers EXDEV there; a preset picked from a memory file system
// could not be imported.
TEST(FileManager, AMoveToAnotherFileSystemCopiesAndRemovesTheSource) {
    TempDir dir;
    const auto other = zov::test::OtherFileSystemDir::create(dir.path());
    if (!other) {
        GTEST_SKIP() << "no folder on another file system here";
    }
    FileManager manager;
    const auto url = [](const fs::path& path) { return URL::fileURL(path.string()); };
    writeFile(*other / "preset.aupreset", "<plist/>");
    writeFile(*other / "folder/inner/one.txt", "1");
    fs::create_symlink("inner/one.txt", *other / "folder/link");
    // A name near the 255-byte limit of a file name.
    const std::string longName = std::string(245, 'n') + ".aupreset";
    writeFile(*other / "long", "long");

    Error error;
    ASSERT_TRUE(manager.moveItem(url(*other / "preset.aupreset"), url(dir / "preset.aupreset"), &error))
        << error.localizedDescription;
    ASSERT_TRUE(manager.moveItem(url(*other / "folder"), url(dir / "folder"), &error)) << error.localizedDescription;
    ASSERT_TRUE(manager.moveItem(url(*other / "long"), url(dir / longName), &error)) << error.localizedDescription;
    EXPECT_EQ(zov::test::readFile(dir / "preset.aupreset"), "<plist/>");
    EXPECT_EQ(zov::test::readFile(dir / "folder/inner/one.txt"), "1");
    EXPECT_EQ(fs::read_symlink(dir / "folder/link"), "inner/one.txt");
    EXPECT_EQ(zov::test::readFile(dir / longName), "long");
    EXPECT_TRUE(fs::is_empty(other->path())) << "the sources are gone";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", longName, "preset.aupreset"})) << "nothing else is left";

    // Nowhere to go: the source stays where it was.
    writeFile(*other / "kept", "k");
    EXPECT_FALSE(manager.moveItem(url(*other / "kept"), url(dir / "missing/kept"), &error));
    EXPECT_EQ(error.localizedDescription, "No such file or directory");
    EXPECT_EQ(zov::test::readFile(*other / "kept"), "k");
    EXPECT_FALSE(manager.moveItem(url(*other / "kept"), url(dir / "preset.aupreset"), &error)) << "taken";
    EXPECT_EQ(zov::test::readFile(dir / "preset.aupreset"), "<plist/>");
}

// Copies and moves into the folder it is given (its first argument), from
// it and from another file system (its second; none where it is empty),
// with its calls watched: each file and folder of a copy is synced before
// the call that gives the copy its name at its destination, or, made
// there, before it is done; and the destination's folder after that name.
class SyncedCopiesRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        const fs::path dir = arguments.at(0);
        const fs::path other = arguments.at(1);
        writeFile(dir / "preset.aupreset", "preset");
        writeFile(dir / "Factory/Warm.aupreset", "warm");
        writeFile(dir / "Factory/Classic/Wide.aupreset", "wide");
        if (!other.empty()) {
            writeFile(other / "picked.aupreset", "picked");
            writeFile(other / "Picked/Cold.aupreset", "cold");
        }
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        FileManager manager;
        const auto url = [](const fs::path& path) { return URL::fileURL(path.string()); };
        struct Case {
            const char* what;
            fs::path destination;
            std::function<bool(Error*)> run;
            bool copies = true;  // false: a rename, which copies no bytes
        };
        std::vector<Case> cases{
            {"a file copied", dir / "copy.aupreset",
             [&](Error* e) { return manager.copyItem(url(dir / "preset.aupreset"), url(dir / "copy.aupreset"), e); }},
            {"a folder copied", dir / "Copied",
             [&](Error* e) { return manager.copyItem(url(dir / "Factory"), url(dir / "Copied"), e); }},
            {"a file moved in its file system", dir / "Copied/moved.aupreset",
             [&](Error* e) {
                 return manager.moveItem(url(dir / "copy.aupreset"), url(dir / "Copied/moved.aupreset"), e);
             },
             false},
            {"a file replaced", dir / "preset.aupreset",
             [&](Error* e) {
                 return manager.replaceItem(url(dir / "preset.aupreset"), url(dir / "Copied/moved.aupreset"), e);
             },
             false},
        };
        if (!other.empty()) {
            cases.push_back({"a file moved from another file system", dir / "picked.aupreset", [&](Error* e) {
                                 return manager.moveItem(url(other / "picked.aupreset"), url(dir / "picked.aupreset"),
                                                         e);
                             }});
            cases.push_back({"a folder moved from another file system", dir / "Picked", [&](Error* e) {
                                 return manager.moveItem(url(other / "Picked"), url(dir / "Picked"), e);
                             }});
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            zov::test::takeWatchedCalls();
            Error error;
            ASSERT_TRUE(c.run(&error)) << error.localizedDescription;
            const auto calls = zov::test::takeWatchedCalls();
            const std::size_t named = zov::test::lastNamingOf(calls, c.destination.filename());
            std::vector<fs::path> items{c.destination};
            if (c.copies && fs::is_directory(c.destination)) {
                for (const auto& entry : fs::recursive_directory_iterator(c.destination)) {
                    items.push_back(entry.path());
                }
            }
            for (const auto& item : c.copies ? items : std::vector<fs::path>{}) {
                struct stat status {};
                ASSERT_EQ(::lstat(item.c_str(), &status), 0) << item;
                EXPECT_LT(zov::test::syncOf(calls, status), named)
                    << item << " was not on the disk before the copy had its name";
            }
            struct stat folder {};
            ASSERT_EQ(::stat(c.destination.parent_path().c_str(), &folder), 0);
            EXPECT_LT(zov::test::syncOf(calls, folder, named == calls.size() ? 0 : named), calls.size())
                << "its folder was not synced after it took its name";
        }
    }
};
[[maybe_unused]] const bool syncedCopiesRole = zov::test::registerChildRole<SyncedCopiesRole>("SyncedCopies");

// The copies skipped the sync that every write makes: a power cut soon
// after a copy was done (the factory presets installed, a preset imported
// from another file system) left its files empty, or without their names.
// Every copy is on the disk before it takes its name or is done, and a
// move's new name once it is done.
TEST(FileManager, EveryCopyIsOnTheDiskBeforeItTakesItsNameOrIsDone) {
    if (!zov::test::canWatchSyncsAndNamings()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    TempDir dir;
    const auto other = zov::test::OtherFileSystemDir::create(dir.path());
    zov::test::ChildProcess child("SyncedCopies", {dir.str(), other ? other->path().string() : ""});
    EXPECT_TRUE(child.finished());
}

// Copies a folder of files, the first sync of a file failing as a disk
// answers once that could not take the bytes: the copy fails with that
// error, though the file is synced on another thread and the others were
// taken.
class CopyWhoseSyncFailsRole : public testing::Test {
    void TestBody() override {
        const fs::path dir = zov::test::childArguments().at(0);
        for (int i = 0; i < 40; ++i) {
            writeFile(dir / "Factory" / ("Preset " + std::to_string(i) + ".aupreset"), "preset");
        }
        ASSERT_TRUE(zov::test::watchSyncsAndNamings(EIO));
        Error error;
        EXPECT_FALSE(FileManager().copyItem(URL::fileURL((dir / "Factory").string()),
                                            URL::fileURL((dir / "Copied").string()), &error));
        EXPECT_EQ(error.code, EIO);
    }
};
[[maybe_unused]] const bool copyWhoseSyncFailsRole =
    zov::test::registerChildRole<CopyWhoseSyncFailsRole>("CopyWhoseSyncFails");

// Runs the role `role`, whose calls are watched, in a folder of its own.
void runWatchedInAFolder(const std::string& role) {
    if (!zov::test::canWatchSyncsAndNamings()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    TempDir dir;
    zov::test::ChildProcess child(role, {dir.str()});
    EXPECT_TRUE(child.finished());
}

TEST(FileManager, ACopyWhoseFileCouldNotBeSyncedFails) {
    runWatchedInAFolder("CopyWhoseSyncFails");
}

// Copies a folder of files in the folder it is given, where the kernel says
// it is older than Linux 5.8 (as `setarch --uname-2.6` has it say), with
// its calls watched: each file is synced by itself before the copy is
// done.
class CopyOnAnOldKernelRole : public testing::Test {
    void TestBody() override {
        const int current = ::personality(0xffffffff);
        ASSERT_NE(current, -1);
        ASSERT_NE(::personality(static_cast<unsigned long>(current) | UNAME26), -1);
        utsname system {};
        ASSERT_EQ(::uname(&system), 0);
        ASSERT_TRUE(std::string_view(system.release).starts_with("2.6.")) << system.release;
        const fs::path dir = zov::test::childArguments().at(0);
        for (int i = 0; i < 40; ++i) {
            writeFile(dir / "Factory" / ("Preset " + std::to_string(i) + ".aupreset"), "preset");
        }
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        Error error;
        ASSERT_TRUE(FileManager().copyItem(URL::fileURL((dir / "Factory").string()),
                                           URL::fileURL((dir / "Copied").string()), &error))
            << error.localizedDescription;
        const auto calls = zov::test::takeWatchedCalls();
        for (const auto& entry : fs::directory_iterator(dir / "Copied")) {
            struct stat copied {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &copied), 0);
            EXPECT_LT(zov::test::syncOf(calls, copied.st_ino, false), calls.size())
                << entry.path() << " was not synced by itself";
        }
    }
};
[[maybe_unused]] const bool copyOnAnOldKernelRole = zov::test::registerChildRole<CopyOnAnOldKernelRole>("CopyOnAnOldKernel");

// Before Linux 5.8 a sync of a whole file system says nothing of a
// write-back that failed, so a copy whose bytes never reached the disk was
// said done where one such sync stood for its files' (ext4, XFS, btrfs).
// There each file is synced by itself, whose sync says it.
TEST(FileManager, OnAKernelBefore58EachFileOfACopyIsSyncedByItself) {
    runWatchedInAFolder("CopyOnAnOldKernel");
}

// Removes a file and a folder with everything in it, in the folder it is
// given, with its calls watched: the folder is synced after the name is
// gone, before the removal is said done.
class SyncedRemovalsRole : public testing::Test {
    void TestBody() override {
        const fs::path dir = zov::test::childArguments().at(0);
        writeFile(dir / "Deleted.aupreset", "preset");
        writeFile(dir / "Deleted/Classic/Wide.aupreset", "wide");
        struct stat folder {};
        ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        FileManager manager;
        for (const char* name : {"Deleted.aupreset", "Deleted"}) {
            SCOPED_TRACE(name);
            zov::test::takeWatchedCalls();
            Error error;
            ASSERT_TRUE(manager.removeItem(URL::fileURL((dir / name).string()), &error)) << error.localizedDescription;
            const auto calls = zov::test::takeWatchedCalls();
            const std::size_t removed = zov::test::lastRemovalOf(calls, name);
            ASSERT_LT(removed, calls.size()) << "no call took the name away";
            EXPECT_LT(zov::test::syncOf(calls, folder.st_ino, true, removed), calls.size())
                << "its folder was not synced after the name was gone";
        }
    }
};
[[maybe_unused]] const bool syncedRemovalsRole = zov::test::registerChildRole<SyncedRemovalsRole>("SyncedRemovals");

// A preset deleted, and said removed, was back after a power cut seconds
// later: the folder that had held it was left to the file system's own
// time. A removal is on the disk when it is done.
TEST(FileManager, ARemovalIsOnTheDiskWhenItIsDone) {
    runWatchedInAFolder("SyncedRemovals");
}

// A copy is made as cp makes it for a user who is not the superuser: a
// folder that is read-only (as those of a read-only installation are), or
// that the umask closes to its owner (umask 0777), is filled all the same
// and gets its bits once full; a move to another file system stages its
// copy alike. Such copies failed half-way with EACCES, leaving a copy that
// could not be filled.
TEST(FileManager, CopiesAsCpDoesOfFoldersClosedToTheirOwner) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    using zov::test::kNobody;
    TempDir dir;
    const auto other = zov::test::OtherFileSystemDir::create(dir.path());
    writeFile(dir / "source/inner/preset.aupreset", "<plist/>");
    for (const char* folder : {"source/inner", "source"}) {
        ASSERT_EQ(::chmod((dir / folder).c_str(), 0555), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    if (other) {
        writeFile(*other / "moved/inner/preset.aupreset", "<plist/>");
        ASSERT_EQ(::chmod(other->path().c_str(), 0777), 0);
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(other->path() / "moved", ec)) {
            ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chown((*other / "moved").c_str(), kNobody, kNobody), 0);
    }
    const auto url = [](const fs::path& path) { return URL::fileURL(path.string()); };

    const int failed = zov::test::runAsUser(kNobody, [&] {
        FileManager manager;
        int failed = 0;
        ::umask(022);
        if (!manager.copyItem(url(dir / "source"), url(dir / "read-only"))) {
            failed |= 1;
        }
        ::umask(0777);
        if (!manager.copyItem(url(dir / "source"), url(dir / "closed"))) {
            failed |= 2;
        }
        if (other && !manager.moveItem(url(*other / "moved"), url(dir / "moved"))) {
            failed |= 4;
        }
        return failed;
    });
    ASSERT_NE(failed, zov::test::kCouldNotBecomeUser) << "the user cannot be changed";
    ASSERT_GE(failed, 0) << "the copy as the user did not end by itself";
    EXPECT_EQ(failed & 1, 0) << "a read-only folder is not copied";
    EXPECT_EQ(failed & 2, 0) << "a folder is not copied under umask 0777";
    EXPECT_EQ(failed & 4, 0) << "a folder is not moved to another file system under umask 0777";
    const auto bits = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    EXPECT_EQ(bits(dir / "read-only"), 0555u);
    EXPECT_EQ(bits(dir / "read-only/inner"), 0555u);
    EXPECT_EQ(bits(dir / "read-only/inner/preset.aupreset"), 0644u);
    EXPECT_EQ(zov::test::readFile(dir / "read-only/inner/preset.aupreset"), "<plist/>");
    EXPECT_EQ(bits(dir / "closed"), 0u) << "what the umask gives, as cp gives it";
    EXPECT_EQ(bits(dir / "closed/inner"), 0u);
    EXPECT_EQ(zov::test::readFile(dir / "closed/inner/preset.aupreset"), "<plist/>");
    if (other) {
        EXPECT_EQ(zov::test::readFile(dir / "moved/inner/preset.aupreset"), "<plist/>");
        EXPECT_FALSE(fs::exists(*other / "moved"));
    }
}

TEST(FileManager, PerUserFoldersLieInTheContainer) {
    TempDir dir;
    FileManager::setContainerHome(dir.str());
    const auto documents = FileManager::defaultManager().urls(
        SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents.front().path(), dir.str() + "/Documents");

    FileManager::setContainerHome(std::string());
    EXPECT_TRUE(FileManager::defaultManager()
                    .urls(SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask)
                    .empty());
    FileManager::setContainerHome(std::nullopt);
}

// Answers every question with one configured value and notes what it was asked.
class RecordingDelegate : public FileManagerDelegate {
public:
    bool allow = true;
    bool proceed = false;
    std::vector<std::string> asked;

    bool shouldRemoveItemAt(FileManager&, const URL&) override { return note("remove", allow); }
    bool shouldProceedAfterErrorRemovingItemAt(FileManager&, const Error&, const URL&) override {
        return note("remove error", proceed);
    }
    bool shouldCopyItemAt(FileManager&, const URL&, const URL&) override { return note("copy", allow); }
    bool shouldProceedAfterErrorCopyingItemAt(FileManager&, const Error&, const URL&,
                                              const URL&) override {
        return note("copy error", proceed);
    }
    bool shouldMoveItemAt(FileManager&, const URL&, const URL&) override { return note("move", allow); }
    bool shouldProceedAfterErrorMovingItemAt(FileManager&, const Error&, const URL&,
                                             const URL&) override {
        return note("move error", proceed);
    }

private:
    bool note(const char* question, bool answer) {
        asked.emplace_back(question);
        return answer;
    }
};

TEST(FileManagerDelegate, RefusedOperationsSkipTheItemAndSucceed) {
    TempDir dir;
    writeFile(dir / "a", "1");
    FileManager manager;
    RecordingDelegate delegate;
    delegate.allow = false;
    manager.setDelegate(&delegate);
    const URL a = URL::fileURL((dir / "a").string());
    const URL b = URL::fileURL((dir / "b").string());

    EXPECT_TRUE(manager.removeItem(a));
    EXPECT_TRUE(manager.copyItem(a, b));
    EXPECT_TRUE(manager.moveItem(a, b));
    EXPECT_TRUE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    EXPECT_EQ(delegate.asked, (std::vector<std::string>{"remove", "copy", "move"}));
}

TEST(FileManagerDelegate, ErrorsEndTheOperationUnlessTheDelegateProceeds) {
    TempDir dir;
    FileManager manager;
    RecordingDelegate delegate;
    manager.setDelegate(&delegate);
    const URL missing = URL::fileURL((dir / "missing").string());
    const URL other = URL::fileURL((dir / "other").string());

    Error error;
    EXPECT_FALSE(manager.removeItem(missing, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(manager.copyItem(missing, other));
    EXPECT_FALSE(manager.moveItem(missing, other));

    delegate.proceed = true;
    EXPECT_TRUE(manager.removeItem(missing));
    EXPECT_TRUE(manager.copyItem(missing, other));
    EXPECT_TRUE(manager.moveItem(missing, other));
    EXPECT_EQ(delegate.asked.size(), 12u);

    manager.setDelegate(nullptr);
    EXPECT_FALSE(manager.removeItem(missing));
}

}  // namespace
