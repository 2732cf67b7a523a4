#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/plist/property_list_serialization.h"
#include "tests/support/child_process.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/permission_bits.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/special_files.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_locales.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <iostream>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <span>
#include <string>
#include <csignal>
#include <iterator>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::contentsOfFile;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::writeAtomically;
using platform::plist::Array;
using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::PropertyListFormat;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;
using zov::test::permissionBits;
using zov::test::TempDir;

// A property list written to a file the way settings stores are, and read
// back from it.
bool writePropertyList(const std::string& path, const Value& value, Error* error = nullptr) {
    const auto bytes = PropertyListSerialization::data(value, PropertyListFormat::xml, error);
    return bytes && writeAtomically(URL::fileURL(path), *bytes, error);
}

std::optional<Value> readPropertyList(const std::string& path, Error* error = nullptr) {
    const auto bytes =
        contentsOfFile(URL::fileURL(path), PropertyListSerialization::maximumInputSize, error);
    return bytes ? PropertyListSerialization::propertyList(*bytes, nullptr, error) : std::nullopt;
}

TEST(DataFile, APropertyListOfEveryKindRoundTrips) {
    Dictionary inner;
    inner.set("left", Value::real(10.5));
    Dictionary root;
    root.set("bool", Value::boolean(true));
    root.set("negative", Value::integer(-5));
    root.set("big", Value::integer(INT64_MAX));
    root.set("text", "Grüße <&>");
    root.set("data", Data{0, 255, 7});
    root.set("date", platform::Date(std::chrono::seconds(1704467045)));
    root.set("array", Array{Value::integer(1), inner});
    const Value value(root);

    TempDir dir;
    const std::string path = (dir / "values.plist").string();
    ASSERT_TRUE(writePropertyList(path, value));
    const auto read = readPropertyList(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, value);
    EXPECT_EQ(read->asDictionary()->begin()->key, "bool") << "entries keep their order";
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "values.plist")
        << "no temporary file is left";
}

TEST(DataFile, ReadsRefuseMissingAndOversizedFiles) {
    TempDir dir;
    Error error;
    EXPECT_FALSE(readPropertyList("/nonexistent/x.plist", &error));
    EXPECT_EQ(error.code, ENOENT);

    const auto large = dir / "large.plist";
    zov::test::writeFile(large, std::string(PropertyListSerialization::maximumInputSize + 1, ' '));
    EXPECT_FALSE(readPropertyList(large.string(), &error));
    EXPECT_EQ(error.code, EFBIG) << "refused before it is read whole";
    EXPECT_FALSE(contentsOfFile(URL::fileURL(dir.str()), 100, &error));
    EXPECT_EQ(error.code, EISDIR);
}

TEST(DataFile, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = (dir / "keep.plist").string();
    ASSERT_TRUE(writePropertyList(path, Value::integer(1)));
    // Beyond the years a property list's date can carry (0001 to 9999).
    const platform::Date farFuture = std::chrono::sys_days(std::chrono::year(10000) / 1 / 1);
    Error error;
    EXPECT_FALSE(writePropertyList(path, Value(farFuture), &error));
    EXPECT_EQ(*readPropertyList(path), Value::integer(1));
    EXPECT_FALSE(writePropertyList((dir / "missing/x.plist").string(), Value::integer(1), &error));
    EXPECT_EQ(error.code, ENOENT);
}

// Any name a file may have can be written, up to the longest (255 bytes),
// and a write leaves nothing but the file behind, also when it fails.
TEST(DataFile, NamesUpToTheLongestAreWrittenLeavingNothingBeside) {
    TempDir dir;
    const Data bytes{'x'};
    for (const std::size_t length : {1u, 200u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = (dir / std::string(length, 'n')).string();
        Error error;
        EXPECT_TRUE(writeAtomically(URL::fileURL(path), bytes, &error)) << error.localizedDescription;
        EXPECT_EQ(*contentsOfFile(URL::fileURL(path), 16), bytes);
        fs::remove(path);
    }
    Error error;
    EXPECT_FALSE(writeAtomically(URL::fileURL((dir / std::string(256, 'n')).string()), bytes, &error));
    EXPECT_EQ(error.code, ENAMETOOLONG);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Only a regular file, or nothing, is replaced by a rename; a device node
// or a FIFO stays what it is and gets the bytes written into it.
TEST(DataFile, WritesIntoDevicesAndPipesInsteadOfReplacingThem) {
    TempDir dir;
    const Data bytes{'p', 'n', 'g'};
    Error error;

    const auto fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(writeAtomically(URL::fileURL(fifo.string()), bytes, &error)) << "no one reads it";
    EXPECT_EQ(error.code, ENXIO);
    std::string read;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char c;
        while (fd >= 0 && ::read(fd, &c, 1) == 1) {
            read += c;
        }
        ::close(fd);
    });
    // The reader may not have opened it yet.
    bool written = false;
    for (int attempt = 0; attempt < 500 && !written; ++attempt) {
        written = writeAtomically(URL::fileURL(fifo.string()), bytes, &error);
        if (!written) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    reader.join();
    EXPECT_TRUE(written) << error.localizedDescription;
    EXPECT_EQ(read, "png");
    EXPECT_TRUE(fs::is_fifo(fifo));

    if (zov::test::makeCharacterDevice(dir / "null", 1, zov::test::kNullDevice) &&
        zov::test::makeCharacterDevice(dir / "full", 1, zov::test::kFullDevice)) {
        EXPECT_TRUE(writeAtomically(URL::fileURL((dir / "null").string()), bytes, &error)) << error.localizedDescription;
        EXPECT_FALSE(writeAtomically(URL::fileURL((dir / "full").string()), bytes, &error));
        EXPECT_EQ(error.code, ENOSPC);
        EXPECT_TRUE(fs::is_character_file(dir / "null"));
        EXPECT_TRUE(fs::is_character_file(dir / "full"));
    } else {
        std::cout << "[  NOTE    ] device nodes cannot be made here; only the FIFO was written\n";
    }

    // A socket is refused, a folder too; a link keeps linking to the file
    // that was replaced.
    const auto socketPath = dir / "socket.png";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(writeAtomically(URL::fileURL(socketPath.string()), bytes, &error));
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_FALSE(error.localizedDescription.empty());
    EXPECT_TRUE(fs::is_socket(socketPath));
    ::close(listening);
    EXPECT_FALSE(writeAtomically(URL::fileURL(dir.str()), bytes, &error));
    EXPECT_EQ(error.code, EISDIR);

    zov::test::writeFile(dir / "target.png", "old");
    fs::create_symlink(dir / "target.png", dir / "link.png");
    ASSERT_TRUE(writeAtomically(URL::fileURL((dir / "link.png").string()), bytes, &error));
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(zov::test::readFile(dir / "target.png"), "png");
    fs::create_symlink(dir / "nowhere" / "x.png", dir / "dangling.png");
    EXPECT_FALSE(writeAtomically(URL::fileURL((dir / "dangling.png").string()), bytes, &error));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.png"));
}

// A new file takes a name only where nothing stands, whatever stands
// there, and leaves what it found as it was.
TEST(DataFile, AnExclusiveWriteNeverReplacesAnything) {
    TempDir dir;
    const Data bytes{'n', 'e', 'w'};
    zov::test::writeFile(dir / "file", "old");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* name : {"file", "folder", "dangling"}) {
        SCOPED_TRACE(name);
        Error error;
        EXPECT_FALSE(platform::foundation::writeExclusively(URL::fileURL((dir / name).string()), bytes, &error));
        EXPECT_EQ(error.code, EEXIST);
    }
    EXPECT_EQ(zov::test::readFile(dir / "file"), "old");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    Error error;
    ASSERT_TRUE(platform::foundation::writeExclusively(URL::fileURL((dir / "fresh").string()), bytes, &error))
        << error.localizedDescription;
    EXPECT_EQ(zov::test::readFile(dir / "fresh"), "new");
    // The bits any new file gets: what the process's umask leaves of 0666.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all, static_cast<fs::perms>(0666 & ~mask));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4) << "nothing beside";
}

// A copy is written as the writes of bytes are: a new file never over
// anything, a replacement over a file (the file a link leads to, keeping
// its permission bits) only when asked; only a regular file is copied.
TEST(DataFile, ACopyIsWrittenNewOrOverAFileAsAsked) {
    TempDir dir;
    std::string big(200000, 'x');
    big.back() = 'y';
    zov::test::writeFile(dir / "source", big);
    zov::test::writeFile(dir / "taken", "old");
    fs::permissions(dir / "taken", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "taken", dir / "link");
    fs::create_directory(dir / "folder");
    const auto url = [&](const char* name) { return URL::fileURL((dir / name).string()); };
    using platform::foundation::writeCopy;

    Error error;
    EXPECT_FALSE(writeCopy(url("source"), url("taken"), false, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(zov::test::readFile(dir / "taken"), "old");
    ASSERT_TRUE(writeCopy(url("source"), url("fresh"), false, &error)) << error.localizedDescription;
    EXPECT_EQ(zov::test::readFile(dir / "fresh"), big) << "read whole, however long";

    ASSERT_TRUE(writeCopy(url("source"), url("link"), true, &error)) << error.localizedDescription;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(zov::test::readFile(dir / "taken"), big);
    EXPECT_EQ(fs::status(dir / "taken").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_FALSE(writeCopy(url("source"), url("folder"), true, &error));
    EXPECT_FALSE(writeCopy(url("folder"), url("other"), false, &error));
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_FALSE(writeCopy(url("missing"), url("other"), false, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(fs::exists(dir / "other"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5) << "nothing beside";
}

// A writer killed in the middle of its write leaves its temporary; the
// temporary's lock goes with the process, and the next write into the
// folder removes what no living writer holds. Nothing else is touched: a
// person's hidden files and folders named like temporaries (these once went
// with every screenshot written beside them), the temporaries of a writer
// still at work, and links.
TEST(DataFile, AWriteRemovesTheTemporariesOfKilledWritersOnly) {
    TempDir dir;
    // A process killed while it had a file and a folder on their way.
    const auto writer = zov::test::forkUntilKilled([&] {
        // Never given back: the process is killed with them on their way.
        auto* file = new auto(platform::foundation::PendingFile::create(dir.str(), 0600));
        auto* folder = new auto(platform::foundation::StagingFolder::create(dir.str()));
        return *file && *folder && ::write((*file)->fd(), "half", 4) == 4;
    });
    ASSERT_GT(writer.pid, 0);
    EXPECT_TRUE(writer.prepared);
    ASSERT_EQ(::kill(writer.pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(writer.pid, nullptr, 0), writer.pid);
    std::vector<fs::path> killed;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        killed.push_back(entry.path());
    }
    ASSERT_FALSE(killed.empty()) << "at least the staging folder is left";
    for (const auto& path : killed) {
        EXPECT_TRUE(platform::foundation::isWriterTemporary(path.string())) << path;
    }

    // The person's, named as temporaries are or as those of earlier
    // versions were; one being written by a writer that is alive; a link.
    const std::vector<std::string> persons = {".writing-drafts/chapter1.txt", ".moving-photos/img001.jpg",
                                              ".writing-notes1", ".moving-Q1w2E3/Chorus.aupreset",
                                              ".Chorus.aupreset.partial-0A1B2C3D-0A1B-0A1B-0A1B-0A1B2C3D4E5F"};
    for (const auto& name : persons) {
        zov::test::writeFile(dir / name, "mine: " + name);
    }
    auto alive = platform::foundation::StagingFolder::create(dir.str());
    ASSERT_TRUE(alive);
    zov::test::writeFile(fs::path(alive->path()) / "copy", "being copied");
    fs::create_symlink(alive->path(), dir / ".writing-Link00");
    for (const char* name : {".writing-drafts", ".moving-photos", ".writing-notes1", ".writing-Link00"}) {
        EXPECT_FALSE(platform::foundation::isWriterTemporary((dir / name).string())) << name;
    }

    ASSERT_TRUE(writeAtomically(URL::fileURL((dir / "screenshot.png").string()), Data{'x'}));
    for (const auto& path : killed) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
    for (const auto& name : persons) {
        EXPECT_EQ(zov::test::readFile(dir / name), "mine: " + name);
    }
    EXPECT_EQ(zov::test::readFile(fs::path(alive->path()) / "copy"), "being copied");
    EXPECT_TRUE(fs::is_symlink(dir / ".writing-Link00")) << "a link is nobody's temporary";
    EXPECT_EQ(zov::test::readFile(dir / "screenshot.png"), "x");
}

}  // namespace

// A folder shared with other users (the temporary folder) may hold
// temporaries of theirs. They are left to their owners: root clearing a
// tree that another user can change while it is cleared could be led
// through a link anywhere.
TEST(DataFile, TheTemporariesOfOtherUsersAreLeftToThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user";
    }
    TempDir dir;
    const auto writer = zov::test::forkUntilKilled([&] {
        auto* theirs = new auto(platform::foundation::StagingFolder::create(dir.str()));
        auto* mine = new auto(platform::foundation::StagingFolder::create(dir.str()));
        return *theirs && *mine && ::symlink((*theirs)->path().c_str(), (dir / "theirs").c_str()) == 0 &&
               ::symlink((*mine)->path().c_str(), (dir / "mine").c_str()) == 0;
    });
    ASSERT_GT(writer.pid, 0);
    EXPECT_TRUE(writer.prepared);
    ASSERT_EQ(::kill(writer.pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(writer.pid, nullptr, 0), writer.pid);
    const fs::path theirs = fs::read_symlink(dir / "theirs");
    const fs::path mine = fs::read_symlink(dir / "mine");
    zov::test::writeFile(theirs / "inside", "theirs");
    constexpr uid_t kSomeoneElse = 65534;
    for (const fs::path& path : {theirs, theirs / "inside"}) {
        ASSERT_EQ(::lchown(path.c_str(), kSomeoneElse, kSomeoneElse), 0) << path;
    }

    ASSERT_TRUE(writeAtomically(URL::fileURL((dir / "written").string()), Data{'x'}));
    EXPECT_EQ(zov::test::readFile(theirs / "inside"), "theirs");
    EXPECT_FALSE(fs::exists(mine));
}

// A temporary stands free for a moment between being made and being
// locked. A cleaner in that moment used to take it for one whose writer had
// gone, and the writer went on with a temporary that had lost its name (its
// write then failed with "No such file or directory"). It is marked only
// once it is locked, so no cleaner ever takes it.
TEST(DataFile, ATemporaryJustMadeIsNeverTakenForAnAbandonedOne) {
    TempDir dir;
    std::atomic<bool> making{true};
    std::atomic<int> taken{0};  // temporaries the cleaner found free and removed
    std::thread cleaner([&] {
        while (making.load()) {
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                taken += platform::foundation::removeIfAbandoned(entry.path().string()) ? 1 : 0;
            }
        }
    });
    int lost = 0;
    for (int made = 0; made < 500; ++made) {
        Error error;
        const auto staging = platform::foundation::StagingFolder::create(dir.str(), &error);
        if (!staging || !fs::is_directory(staging->path())) {
            ++lost;
        }
    }
    making = false;
    cleaner.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(taken.load(), 0);
}

namespace {

// A role that writes in the folder it is given, its only argument, in a
// process of its own that may narrow what the file system there allows.
class FolderWriterRole : public testing::Test {
protected:
    void SetUp() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_EQ(arguments.size(), 1u);
        dir = arguments[0];
    }

    URL url(const char* name) const { return URL::fileURL((dir / name).string()); }

    fs::path dir;
    platform::foundation::FileManager& manager = platform::foundation::FileManager::defaultManager();
    const Data bytes{'n', 'e', 'w'};
};

// Whether the role `role` passes, writing in a new folder of its own.
testing::AssertionResult writerRolePasses(const char* role) {
    TempDir dir;
    zov::test::ChildProcess child(role, {dir.str()});
    return child.finished();
}

// Writes and moves in the folder it is given, on file systems as plain as
// FAT: no unnamed files, no exclusive rename, no hard links.
class PlainFileSystemWriterRole : public FolderWriterRole {
    void TestBody() override {
        zov::test::writeFile(dir / "old", "old");
        zov::test::writeFile(dir / "source", "moved");
        zov::test::writeFile(dir / "replaced", "old");
        ASSERT_TRUE(zov::test::restrictToPlainFileSystems());
        ASSERT_EQ(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), -1);
        ASSERT_EQ(errno, EOPNOTSUPP) << "the file system still makes unnamed files";

        struct Case {
            const char* what;
            std::function<bool(Error*)> run;
            int error;  // 0: done
        };
        using platform::foundation::writeExclusively;
        const Case cases[] = {
            {"a new file", [&](Error* e) { return writeExclusively(url("fresh"), bytes, e); }, 0},
            {"a new file where one is", [&](Error* e) { return writeExclusively(url("old"), bytes, e); }, EEXIST},
            {"a move onto a file", [&](Error* e) { return manager.moveItem(url("source"), url("old"), e); }, EEXIST},
            {"a move to a free name", [&](Error* e) { return manager.moveItem(url("source"), url("moved"), e); }, 0},
            {"a file replaced", [&](Error* e) { return writeAtomically(url("replaced"), bytes, e); }, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Error error;
            EXPECT_EQ(c.run(&error), c.error == 0) << error.localizedDescription;
            EXPECT_EQ(error.code, c.error);
        }
        EXPECT_EQ(zov::test::readFile(dir / "fresh"), "new");
        EXPECT_EQ(zov::test::readFile(dir / "old"), "old");
        EXPECT_EQ(zov::test::readFile(dir / "moved"), "moved");
        EXPECT_EQ(zov::test::readFile(dir / "replaced"), "new");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fresh", "moved", "old", "replaced"})) << "nothing left beside";
    }
};
[[maybe_unused]] const bool plainFileSystemWriterRole =
    zov::test::registerChildRole<PlainFileSystemWriterRole>("PlainFileSystemWriter");

}  // namespace

// Where a file system has neither a rename that refuses to replace nor
// hard links, a new file and a move test the name and then rename, as was
// always done for folders. They used to fail there with EPERM, every time.
TEST(DataFile, NewFilesAndMovesWorkOnFileSystemsWithoutLinks) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(writerRolePasses("PlainFileSystemWriter"));
}

namespace {

// Sets the process's umask for as long as it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace

// A new file gets what open(2) gives a new file under the process's umask,
// as any program's does; a replaced file keeps its own bits. New files were
// 0644 under every umask, so a person's umask 077 left them open to all.
TEST(DataFile, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirBits) {
    TempDir dir;
    zov::test::writeFile(dir / "replaced", "old");
    fs::permissions(dir / "replaced", fs::perms(0640));
    zov::test::writeFile(dir / "source/file", "copied");
    fs::permissions(dir / "source/file", fs::perms(0664));
    auto& manager = platform::foundation::FileManager::defaultManager();
    const auto url = [&](const char* name) { return URL::fileURL((dir / name).string()); };
    const Data bytes{'n', 'e', 'w'};
    for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        std::error_code ignored;
        for (const char* name : {"atomic", "exclusive", "copy"}) {
            fs::remove_all(dir / name, ignored);
        }
        {
            const ScopedUmask umask(mask);
            ASSERT_TRUE(writeAtomically(url("atomic"), bytes));
            ASSERT_TRUE(platform::foundation::writeExclusively(url("exclusive"), bytes));
            ASSERT_TRUE(writeAtomically(url("replaced"), bytes));
            ASSERT_TRUE(manager.copyItem(url("source"), url("copy")));
        }
        EXPECT_EQ(permissionBits(dir / "atomic"), 0666 & ~mask);
        EXPECT_EQ(permissionBits(dir / "exclusive"), 0666 & ~mask);
        EXPECT_EQ(permissionBits(dir / "replaced"), 0640u);
        EXPECT_EQ(permissionBits(dir / "copy/file"), 0664 & ~mask) << "a copy's bits are its source's, as cp's";
        EXPECT_EQ(zov::test::readFile(dir / "copy/file"), "copied");
    }
}

// A file whose path is as long as a path may be (PATH_MAX less its
// terminating zero) is written, made and replaced: its temporary is made
// beside it through its folder, never by a longer path. Such a path was
// refused, since the temporary's name was longer than the file's own.
TEST(DataFile, APathAsLongAsAPathMayBeIsWritten) {
    TempDir dir;
    fs::path folder = dir.path();
    constexpr std::size_t kLongest = PATH_MAX - 1;
    while (folder.string().size() + 2 < kLongest) {
        const std::size_t room = kLongest - 2 - folder.string().size() - 1;
        folder /= std::string(std::min<std::size_t>(room, 200), 'd');
    }
    ASSERT_EQ((folder / "a").string().size(), kLongest);
    ASSERT_TRUE(fs::create_directories(folder));
    const URL file = URL::fileURL((folder / "a").string());
    for (const char* content : {"first", "second"}) {
        Error error;
        EXPECT_TRUE(writeAtomically(file, Data(content, content + std::strlen(content)), &error))
            << error.localizedDescription;
        EXPECT_EQ(zov::test::readFile(folder / "a"), content);
    }
    fs::remove(folder / "a");
    Error error;
    EXPECT_TRUE(platform::foundation::writeExclusively(file, Data{'x'}, &error)) << error.localizedDescription;
    EXPECT_TRUE(fs::exists(folder / "a"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing beside";
}

namespace {

// Writes, copies and moves in the folder it is given on a file system that
// refuses permission bits and owners (EPERM), as FAT does.
class NoPermissionsWriterRole : public FolderWriterRole {
    void TestBody() override {
        zov::test::writeFile(dir / "replaced", "old");
        zov::test::writeFile(dir / "source/file", "copied");
        ASSERT_TRUE(zov::test::refusePermissionChanges());
        ASSERT_NE(::chmod((dir / "replaced").c_str(), 0600), 0);
        ASSERT_EQ(errno, EPERM) << "the file system still takes permission bits";
        struct Case {
            const char* what;
            std::function<bool(Error*)> run;
        };
        const Case cases[] = {
            {"a new file", [&](Error* e) { return writeAtomically(url("fresh"), bytes, e); }},
            {"a file made exclusively",
             [&](Error* e) { return platform::foundation::writeExclusively(url("exclusive"), bytes, e); }},
            {"a file replaced", [&](Error* e) { return writeAtomically(url("replaced"), bytes, e); }},
            {"a folder copied", [&](Error* e) { return manager.copyItem(url("source"), url("copy"), e); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Error error;
            EXPECT_TRUE(c.run(&error)) << error.localizedDescription;
        }
        for (const char* name : {"fresh", "exclusive", "replaced"}) {
            EXPECT_EQ(zov::test::readFile(dir / name), "new") << name;
        }
        EXPECT_EQ(zov::test::readFile(dir / "copy/file"), "copied");
    }
};
[[maybe_unused]] const bool noPermissionsWriterRole =
    zov::test::registerChildRole<NoPermissionsWriterRole>("NoPermissionsWriter");

}  // namespace

// On a file system that holds no Unix permissions (FAT, exFAT) setting them
// fails; a write goes on as cp's does. Every write failed there. Another
// failure to set them still fails the write.
TEST(DataFile, WritesWorkOnFileSystemsWithoutPermissions) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(writerRolePasses("NoPermissionsWriter"));
    EXPECT_FALSE(platform::foundation::setPermissionBits(-1, 0644));
    EXPECT_EQ(errno, EBADF);
}

// A FAT stick: names of other case are one name there, and no Unix
// permissions are held. A write never replaces a file of another name that
// the file system takes its name for ("chorus" replaced the person's
// "Chorus", and both writes were told as done); a write of the same name
// replaces, and nothing fails for want of permissions.
TEST(DataFile, OnFatAWriteReplacesOnlyAFileOfItsOwnName) {
    TempDir dir;
    zov::test::FatFileSystem fat(dir / "stick");
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    const fs::path stick = fat.path();
    zov::test::writeFile(stick / "Chorus.aupreset", "the person's");
    zov::test::writeFile(dir / "source/file", "copied");
    const auto url = [&](const fs::path& path) { return URL::fileURL(path.string()); };
    auto& manager = platform::foundation::FileManager::defaultManager();
    const Data bytes{'n', 'e', 'w'};

    for (const char* name : {"chorus.aupreset", "CHORUS.aupreset"}) {
        SCOPED_TRACE(name);
        Error error;
        EXPECT_FALSE(writeAtomically(url(stick / name), bytes, &error));
        EXPECT_EQ(error.code, EEXIST);
        EXPECT_NE(error.localizedDescription.find("'Chorus.aupreset'"), std::string::npos)
            << error.localizedDescription;
        EXPECT_FALSE(platform::foundation::writeExclusively(url(stick / name), bytes, &error));
        EXPECT_EQ(error.code, EEXIST);
    }
    zov::test::writeFile(stick / "staged", "staged");
    Error error;
    EXPECT_FALSE(manager.replaceItem(url(stick / "chorus.aupreset"), url(stick / "staged"), &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(zov::test::readFile(stick / "Chorus.aupreset"), "the person's");

    // What works on any file system works here, without permissions.
    EXPECT_TRUE(writeAtomically(url(stick / "new.plist"), bytes, &error)) << error.localizedDescription;
    EXPECT_TRUE(writeAtomically(url(stick / "new.plist"), bytes, &error)) << error.localizedDescription;
    EXPECT_TRUE(platform::foundation::writeExclusively(url(stick / "fresh"), bytes, &error))
        << error.localizedDescription;
    EXPECT_TRUE(manager.copyItem(url(dir / "source/file"), url(stick / "copy"), &error))
        << error.localizedDescription;
    EXPECT_TRUE(manager.replaceItem(url(stick / "copy"), url(stick / "staged"), &error))
        << error.localizedDescription;
    EXPECT_TRUE(writeAtomically(url(stick / "Chorus.aupreset"), bytes, &error)) << error.localizedDescription;
    EXPECT_EQ(zov::test::readFile(stick / "Chorus.aupreset"), "new");
    EXPECT_EQ(zov::test::namesIn(stick), (std::vector<std::string>{"Chorus.aupreset", "copy", "fresh", "new.plist"}));
    EXPECT_EQ(zov::test::readFile(stick / "copy"), "staged");
}

// The file that a refused write would have replaced is named whatever the
// host's locale: in a Turkish one, whose capital of 'i' is not 'I', "MIX"
// and "Mix" were told apart by their letters, and the refusal named none.
TEST(DataFile, OnFatTheFileOfAnotherNameIsNamedInEveryLocale) {
    TempDir dir;
    zov::test::FatFileSystem fat(dir / "stick");
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    zov::test::writeFile(fat.path() / "Mix.aupreset", "the person's");
    zov::test::inLocales(zov::test::kTurkishLocale, [&] {
        for (const char* name : {"MIX.aupreset", "mix.aupreset"}) {
            SCOPED_TRACE(name);
            Error error;
            EXPECT_FALSE(writeAtomically(URL::fileURL((fat.path() / name).string()), Data{'n'}, &error));
            EXPECT_EQ(error.code, EEXIST);
            EXPECT_NE(error.localizedDescription.find("'Mix.aupreset'"), std::string::npos)
                << error.localizedDescription;
        }
    });
    EXPECT_EQ(zov::test::readFile(fat.path() / "Mix.aupreset"), "the person's");
}

namespace {

constexpr int kRacedNames = 100;

// Writes the new files "0" to "99", in that order, into the folder it is
// given (its first argument), each holding the writer's name (its second),
// each once the other writer (named by its third) has come as far, so that
// the two write each name at once: where they meet, in the folder its
// fourth argument names, each leaves a file for each name. Then it notes,
// in the file of its own name there, the names it was told it wrote, a line
// each.
class ExclusiveWriterRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        const fs::path folder = arguments.at(0);
        const std::string self = arguments.at(1);
        const std::string other = arguments.at(2);
        const fs::path meeting = arguments.at(3);
        const std::vector<std::uint8_t> bytes(self.begin(), self.end());
        std::string written;
        for (int name = 0; name < kRacedNames; ++name) {
            const std::string number = std::to_string(name);
            zov::test::writeFile(meeting / (self + " at " + number), "");
            const auto bound = std::chrono::steady_clock::now() + zov::test::patience();
            while (!fs::exists(meeting / (other + " at " + number))) {
                ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the other writer did not come to " << name;
                std::this_thread::yield();
            }
            Error error;
            if (platform::foundation::writeExclusively(URL::fileURL((folder / number).string()), bytes, &error)) {
                written += number + "\n";
            } else {
                EXPECT_EQ(error.code, EEXIST) << name << ": " << error.localizedDescription;
            }
        }
        zov::test::writeFile(meeting / self, written);
    }
};
[[maybe_unused]] const bool exclusiveWriterRole = zov::test::registerChildRole<ExclusiveWriterRole>("ExclusiveWriter");

}  // namespace

// On a FAT stick, where no rename refuses to replace and no file has a
// second name, a new file was renamed to its name after a look that found
// the name free: two writers of one new name were both told they had
// written it, for 4 to 12 of 300 names, and the first one's file was lost.
// The name is claimed first, as only one of them can: each name is one
// writer's, and holds what that writer wrote.
TEST(DataFile, OnFatTwoWritersOfOneNewNameNeverBothHaveIt) {
    TempDir dir;
    zov::test::FatFileSystem fat(dir / "stick");
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    fs::create_directory(dir / "meeting");
    const std::string meeting = (dir / "meeting").string();
    zov::test::ChildProcess first("ExclusiveWriter", {fat.path().string(), "first", "second", meeting});
    zov::test::ChildProcess second("ExclusiveWriter", {fat.path().string(), "second", "first", meeting});
    ASSERT_TRUE(first.finished());
    ASSERT_TRUE(second.finished());
    const auto told = [&](const char* writer) {
        std::vector<std::string> names;
        std::istringstream lines(zov::test::readFile(dir / "meeting" / writer));
        for (std::string name; std::getline(lines, name);) {
            names.push_back(name);
        }
        return names;
    };
    const auto toldFirst = told("first");
    const auto toldSecond = told("second");
    std::vector<std::string> expected;
    for (int number = 0; number < kRacedNames; ++number) {
        const std::string name = std::to_string(number);
        SCOPED_TRACE(name);
        expected.push_back(name);
        const bool byFirst = std::find(toldFirst.begin(), toldFirst.end(), name) != toldFirst.end();
        const bool bySecond = std::find(toldSecond.begin(), toldSecond.end(), name) != toldSecond.end();
        EXPECT_NE(byFirst, bySecond) << (byFirst ? "both writers were told they wrote it" : "neither was");
        if (byFirst != bySecond) {
            EXPECT_EQ(zov::test::readFile(fat.path() / name), byFirst ? "first" : "second");
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zov::test::namesIn(fat.path()), expected) << "nothing but the files is left";
}

// A finished file that cannot take its own name is kept beside it under a
// free visible one, numbered, within the 255 bytes a name may have and cut
// between the characters of its UTF-8. Numbered names are easy to take
// ahead of time: someone who made all thousand of them used to have the
// file thrown away ("File exists"); past them it takes a name no one can
// guess, and what stands at the numbered ones stays as it was.
TEST(DataFile, AFileKeptBesideItsNameTakesAFreeNameWhateverIsTakenAheadOfIt) {
    TempDir dir;
    std::string accents;
    while (accents.size() + 2 <= 251) {
        accents += "\xc3\xa9";  // é, two bytes
    }
    const std::string taken = "session.wav";
    for (int number = 1; number <= 1000; ++number) {
        zov::test::writeFile(dir / ("session (" + std::to_string(number) + ").wav"), "theirs");
    }
    struct Case {
        std::string name;
        std::string kept;  // a pattern
    };
    const Case cases[] = {
        {"take.wav", R"(take \(1\)\.wav)"},
        {"notes", R"(notes \(1\))"},
        {".hidden.wav", R"(hidden \(1\)\.wav)"},
        {accents + ".wav", "(\xc3\xa9){123} \\(1\\)\\.wav"},
        {taken, R"(session \([A-Za-z0-9]{6}\)\.wav)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        auto file = platform::foundation::PendingFile::create(dir.str(), 0644, &error);
        ASSERT_TRUE(file) << error.debugDescription();
        ASSERT_TRUE(platform::foundation::writeAll(file->fd(), std::span<const std::uint8_t>(
                                                                   reinterpret_cast<const std::uint8_t*>("kept"), 4)));
        const auto kept = file->putBeside((dir / c.name).string(), &error);
        ASSERT_TRUE(kept) << error.debugDescription();
        EXPECT_TRUE(std::regex_match(*kept, std::regex(c.kept))) << *kept;
        EXPECT_LE(kept->size(), 255u);
        EXPECT_EQ(zov::test::readFile(dir / *kept), "kept");
    }
    for (int number = 1; number <= 1000; ++number) {
        ASSERT_EQ(zov::test::readFile(dir / ("session (" + std::to_string(number) + ").wav")), "theirs") << number;
    }
}
