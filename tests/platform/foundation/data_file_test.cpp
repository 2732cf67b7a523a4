#include "platform/foundation/data_file.h"
#include "platform/plist/property_list_serialization.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <filesystem>
#include <string>
#include <sys/socket.h>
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

}  // namespace
