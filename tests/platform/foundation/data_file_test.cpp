#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/plist/property_list_serialization.h"
#include "tests/support/child_process.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <filesystem>
#include <functional>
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
    root.set("date", std::chrono::system_clock::from_time_t(1704467045));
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
    const auto farFuture = std::chrono::system_clock::from_time_t(4102444800);  // 2100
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
    EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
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
// folder removes what no living writer holds, nothing else.
TEST(DataFile, AWriteRemovesTheTemporariesOfKilledWritersOnly) {
    TempDir dir;
    // A process killed while it had a file and a folder on their way.
    const auto writer = zov::test::forkUntilKilled([&] {
        // Never given back: the process is killed with them on their way.
        auto* file = new auto(platform::foundation::PendingFile::create(dir.str()));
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
        EXPECT_TRUE(platform::foundation::isWriterTemporaryName(path.filename().string())) << path;
    }

    // One of an earlier version, which took no lock; one being written by a
    // writer that is alive; and a person's files named alike.
    zov::test::writeFile(dir / ".moving-Q1w2E3/Chorus.aupreset", "older");
    zov::test::writeFile(dir / ".writing-Alive1", "being written");
    const int alive = ::open((dir / ".writing-Alive1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(alive, 0);
    ASSERT_EQ(::flock(alive, LOCK_EX), 0);
    zov::test::writeFile(dir / ".writing-notes", "mine");
    zov::test::writeFile(dir / ".moving-day.txt", "mine");
    fs::create_symlink(dir / ".writing-Alive1", dir / ".writing-Link00");

    ASSERT_TRUE(writeAtomically(URL::fileURL((dir / "settings.plist").string()), Data{'x'}));
    for (const auto& path : killed) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
    EXPECT_FALSE(fs::exists(dir / ".moving-Q1w2E3"));
    EXPECT_EQ(zov::test::readFile(dir / ".writing-Alive1"), "being written");
    EXPECT_EQ(zov::test::readFile(dir / ".writing-notes"), "mine");
    EXPECT_EQ(zov::test::readFile(dir / ".moving-day.txt"), "mine");
    EXPECT_TRUE(fs::is_symlink(dir / ".writing-Link00")) << "a link is nobody's temporary";
    EXPECT_EQ(zov::test::readFile(dir / "settings.plist"), "x");
    ::close(alive);
}

}  // namespace

// A folder shared with other users (the temporary folder) may hold
// temporaries of theirs, or folders an attacker named so. They are left to
// their owners: root clearing a tree that another user can change while it
// is cleared could be led through a link anywhere.
TEST(DataFile, TheTemporariesOfOtherUsersAreLeftToThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user";
    }
    TempDir dir;
    constexpr uid_t kSomeoneElse = 65534;
    zov::test::writeFile(dir / ".writing-Theirs/inside", "theirs");
    zov::test::writeFile(dir / ".writing-Theirz", "theirs");
    for (const char* name : {".writing-Theirs", ".writing-Theirs/inside", ".writing-Theirz"}) {
        ASSERT_EQ(::lchown((dir / name).c_str(), kSomeoneElse, kSomeoneElse), 0) << name;
    }
    zov::test::writeFile(dir / ".writing-Mine00", "mine, abandoned");

    ASSERT_TRUE(writeAtomically(URL::fileURL((dir / "written").string()), Data{'x'}));
    EXPECT_EQ(zov::test::readFile(dir / ".writing-Theirs/inside"), "theirs");
    EXPECT_EQ(zov::test::readFile(dir / ".writing-Theirz"), "theirs");
    EXPECT_FALSE(fs::exists(dir / ".writing-Mine00"));
}

// A temporary stands free for a moment between being made and being
// locked, and a cleaner in that moment takes it for one whose writer has
// gone. The writer used to go on with a temporary that had lost its name,
// and its write then failed with "No such file or directory".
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
    // Until the cleaner has come between a writer's making and locking a
    // few times (bounded, for a machine where it never does).
    int lost = 0;
    for (int made = 0; taken.load() < 2 && made < 50000; ++made) {
        Error error;
        const auto staging = platform::foundation::StagingFolder::create(dir.str(), &error);
        if (!staging || !fs::is_directory(staging->path())) {
            ++lost;
        }
    }
    making = false;
    cleaner.join();
    EXPECT_EQ(lost, 0);
}

// Writes and moves in the folder it is given, on file systems as plain as
// FAT: no unnamed files, no exclusive rename, no hard links.
class PlainFileSystemWriterRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_EQ(arguments.size(), 1u);
        const fs::path dir = arguments[0];
        zov::test::writeFile(dir / "old", "old");
        zov::test::writeFile(dir / "source", "moved");
        zov::test::writeFile(dir / "replaced", "old");
        ASSERT_TRUE(zov::test::restrictToPlainFileSystems());
        ASSERT_EQ(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), -1);
        ASSERT_EQ(errno, EOPNOTSUPP) << "the file system still makes unnamed files";
        const auto url = [&](const char* name) { return URL::fileURL((dir / name).string()); };
        auto& manager = platform::foundation::FileManager::defaultManager();
        const Data bytes{'n', 'e', 'w'};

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

// Where a file system has neither a rename that refuses to replace nor
// hard links, a new file and a move test the name and then rename, as was
// always done for folders. They used to fail there with EPERM, every time.
TEST(DataFile, NewFilesAndMovesWorkOnFileSystemsWithoutLinks) {
    TempDir dir;
    zov::test::ChildProcess child("PlainFileSystemWriter", {dir.str()});
    EXPECT_TRUE(child.finished());
}
