#include "platform/foundation/file_attributes.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    attributes[FileAttributeKey::creationDate] = std::chrono::system_clock::from_time_t(86400 + 3661);
    EXPECT_EQ(platform::foundation::describe(attributes),
              "[NSFileCreationDate: 1970-01-02 01:01:01 +0000, NSFileSize: 12, "
              "NSFileType: NSFileTypeRegular]");
}

TEST(FileAttributes, AccessTests) {
    TempDir dir;
    writeFile(dir / "tool", "#!/bin/sh\n");
    writeFile(dir / "data", "");
    fs::permissions(dir / "tool", fs::perms(0755));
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
