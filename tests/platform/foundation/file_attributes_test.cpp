/*
 * Checks what FileManager reports about single items: their attributes, the text form of those
 * attributes and the access tests. Expected values come from stat on the same file where the
 * system chooses them, and are written out where the test sets them. The date test sets file times
 * with utimensat, reads back what the file system kept and compares that with the attribute.
 */
#include "platform/foundation/file_attributes.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Date;
using platform::foundation::Error;
using platform::foundation::FileAttributeKey;
using platform::foundation::FileAttributes;
using platform::foundation::FileManager;
using zov::test::TempDir;
using zov::test::writeFile;

// std::get throws if the value is held as another type, so reading through this helper and the
// next one also checks which type each key carries.
std::string text(const FileAttributes& attributes, const FileAttributeKey& key) {
    return std::get<std::string>(attributes.at(key));
}

std::int64_t number(const FileAttributes& attributes, const FileAttributeKey& key) {
    return std::get<std::int64_t>(attributes.at(key));
}

TEST(FileAttributes, DescribeTheItemItself) {
    TempDir dir;
    writeFile(dir / "file", "12345");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    // Set outright, because the mode a new file gets depends on the umask of whoever runs the
    // tests.
    fs::permissions(dir / "file", fs::perms(0640));
    FileManager manager;

    const auto file = manager.attributesOfItem((dir / "file").string());
    ASSERT_TRUE(file);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "file").c_str(), &info), 0);
    EXPECT_EQ(text(*file, FileAttributeKey::type), "NSFileTypeRegular");
    EXPECT_EQ(number(*file, FileAttributeKey::size), 5);
    EXPECT_EQ(number(*file, FileAttributeKey::systemFileNumber), static_cast<std::int64_t>(info.st_ino));
    EXPECT_EQ(number(*file, FileAttributeKey::posixPermissions), 0640);
    EXPECT_EQ(number(*file, FileAttributeKey::referenceCount), 1);
    EXPECT_EQ(number(*file, FileAttributeKey::ownerAccountID), static_cast<std::int64_t>(info.st_uid));
    const Date modified = std::get<Date>(file->at(FileAttributeKey::modificationDate));
    // Compared in whole seconds, as a time_t holds no fraction; the date test below checks the
    // microseconds.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(modified), info.st_mtime);

    EXPECT_EQ(text(*manager.attributesOfItem((dir / "folder").string()), FileAttributeKey::type),
              "NSFileTypeDirectory");
    const auto link = manager.attributesOfItem((dir / "link").string());
    EXPECT_EQ(text(*link, FileAttributeKey::type), "NSFileTypeSymbolicLink") << "links are not followed";

    Error error;
    EXPECT_FALSE(manager.attributesOfItem((dir / "missing").string(), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.debugDescription(),
              "Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\"");
}

TEST(FileAttributes, TextForm) {
    FileAttributes attributes;
    EXPECT_EQ(platform::foundation::describe(attributes), "[:]");
    attributes[FileAttributeKey::size] = std::int64_t{12};
    attributes[FileAttributeKey::type] = std::string("NSFileTypeRegular");
    // One day is 86400 seconds and 3661 is one hour, one minute and one second, which gives
    // 1970-01-02 01:01:01. This key is added last yet printed first: the text lists keys by name,
    // not in the order they were set.
    attributes[FileAttributeKey::creationDate] = Date(std::chrono::seconds(86400 + 3661));
    EXPECT_EQ(platform::foundation::describe(attributes),
              "[NSFileCreationDate: 1970-01-02 01:01:01 +0000, NSFileSize: 12, "
              "NSFileType: NSFileTypeRegular]");
}

// Anyone may date a file far ahead (touch -d 2300-01-01), ext4 holds dates
// to 2446 and archives restore them; the system clock counts nanoseconds
// from 1970 and ends in 2262. The conversion used to overflow for such a
// file, in a folder of presets too (undefined behaviour; a wrapped date in
// release builds), and was then held to 2262. Dates count microseconds, so
// a file's date is read as the file system holds it, to the microsecond.
TEST(FileAttributes, DatesFarFromTodayAreReadAsTheFileSystemHoldsThem) {
    TempDir dir;
    writeFile(dir / "file", "");
    const std::string path = (dir / "file").string();
    // Seconds from 1970 that a 32-bit time_t (i386's) holds only from 1901 to 2038.
    constexpr std::int64_t k2300 = 10413792000;
    // The cast gives back another number where time_t is too narrow, and every later step would
    // then work with a wrong date.
    if (static_cast<time_t>(k2300) != k2300) {
        GTEST_SKIP() << "this machine's time_t holds no date beyond 2038";
    }
    struct Case {
        const char* what;
        std::int64_t seconds;
        long nanoseconds;
    };
    // 9223372036 seconds and 854775807 nanoseconds make the largest nanosecond count that fits in
    // 64 signed bits, so the next row is the first that does not fit. In microseconds both come to
    // 9223372036854775. The 5 nanoseconds of the 2024 row round down to none, and the rows before
    // 1970 have negative seconds.
    const Case cases[] = {
        {"2300", k2300, 250000000},
        {"the system clock's last second", 9223372036, 854775807},
        {"just beyond it", 9223372036, 854775808},
        {"2024", 1704067200, 5},
        {"1960", -315619200, 0},
        {"1600, where the file system holds it", -11676096000, 0},
    };
    FileManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const timespec date{static_cast<time_t>(c.seconds), c.nanoseconds};
        // utimensat takes the access time first and the modification time second; only the second
        // is checked below.
        const timespec times[2] = {date, date};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        // The expected value is built from what stat returns, not from the row, since a file
        // system may store a coarser date or hold it to its own range.
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The 2300 row comes first, so a file system that cannot store it skips the test before
        // the other rows run. The later rows have no such check: for them, whatever date was kept
        // is the one compared.
        if (c.seconds == k2300 && info.st_mtim.tv_sec != date.tv_sec) {
            GTEST_SKIP() << "this file system holds no date in 2300";
        }
        // The date the file system kept, rounded down to the microsecond.
        const Date::rep kept = info.st_mtim.tv_sec * Date::rep{1'000'000} + info.st_mtim.tv_nsec / 1000;
        const auto attributes = manager.attributesOfItem(path);
        ASSERT_TRUE(attributes);
        const Date modified = std::get<Date>(attributes->at(FileAttributeKey::modificationDate));
        EXPECT_EQ(modified.time_since_epoch().count(), kept);
    }
    // The loop left the file with the date of its last row, so 2300 is set again to check its text
    // form.
    const timespec far[2] = {{static_cast<time_t>(k2300), 0}, {static_cast<time_t>(k2300), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), far, 0), 0);
    const auto attributes = manager.attributesOfItem(path);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(platform::foundation::describe(attributes->at(FileAttributeKey::modificationDate)),
              "2300-01-01 00:00:00 +0000");
    // Beyond what a date holds at all, it is held to its ends.
    EXPECT_EQ(platform::dateFromUnixTime(INT64_MAX, 0), Date::max());
    // Turning seconds into microseconds multiplies by a million, which a count this large has no
    // room for in 64 bits; the result must stop at the end of the range and not wrap round to the
    // other side.
    EXPECT_EQ(platform::dateFromUnixTime(INT64_MIN, 0), Date::min());
}

TEST(FileAttributes, AccessTests) {
    TempDir dir;
    writeFile(dir / "tool", "#!/bin/sh\n");
    writeFile(dir / "data", "");
    fs::permissions(dir / "tool", fs::perms(0755));
    // No execute bit is set for anyone, so "data" is not executable even when the tests run as the
    // superuser, whom Linux lets execute a file only if at least one such bit is set.
    fs::permissions(dir / "data", fs::perms(0644));
    FileManager manager;

    struct Case {
        const char* name;
        bool readable, writable, executable, deletable;
    };
    const Case cases[] = {
        {"tool", true, true, true, true},
        {"data", true, true, false, true},
        {"missing", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        EXPECT_EQ(manager.isReadableFile(path), c.readable);
        EXPECT_EQ(manager.isWritableFile(path), c.writable);
        EXPECT_EQ(manager.isExecutableFile(path), c.executable);
        EXPECT_EQ(manager.isDeletableFile(path), c.deletable);
    }
    ASSERT_TRUE(manager.changeCurrentDirectoryPath(dir.str()));
    EXPECT_TRUE(manager.isExecutableFile("tool")) << "relative to the manager's folder";
}

}  // namespace
