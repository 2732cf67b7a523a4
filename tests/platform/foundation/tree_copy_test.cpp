#include "platform/foundation/item_copy.h"
#include "platform/thread_start.h"
#include "tests/support/child_process.h"
#include "tests/support/other_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zov::test::readFile;
using zov::test::TempDir;
using zov::test::writeFile;

// A set of presets larger than a copy syncs at once: more files than wait
// for a thread, in folders of their own.
std::map<std::string, std::string> writePresets(const fs::path& folder) {
    std::map<std::string, std::string> written;
    for (int i = 0; i < 120; ++i) {
        const std::string name = (i % 3 == 0 ? "Classic/" : "") + ("Preset " + std::to_string(i) + ".aupreset");
        written[name] = "preset " + std::to_string(i);
        writeFile(folder / name, written[name]);
    }
    return written;
}

// What the folder holds: each file below it, relative, with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            found[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
        }
    }
    return found;
}

// The folders a copy is made in: the temporary folder, and one on a memory
// file system where there is one, so that both ways of putting the files
// on the disk are taken where the temporary folder lies on a local disk
// (one sync of its file system) and the memory file system takes a sync of
// each file (on threads). The memory file system's is none where it is
// missing.
struct Places {
    TempDir temporary;
    std::unique_ptr<zov::test::OtherFileSystemDir> memory = zov::test::OtherFileSystemDir::create(temporary.path());
    std::vector<fs::path> all() const {
        return memory ? std::vector<fs::path>{temporary.path(), memory->path()}
                      : std::vector<fs::path>{temporary.path()};
    }
};

// Copies a set of presets larger than a copy syncs at once in each place;
// each copy is whole.
void copyInEachPlace(const Places& places) {
    for (const fs::path& place : places.all()) {
        SCOPED_TRACE(place);
        const auto written = writePresets(place / "Factory");
        std::error_code ec;
        platform::foundation::copyItemTree(place / "Factory", place / "Copied", ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(contents(place / "Copied"), written);
    }
}

TEST(TreeCopy, AFolderOfManyFilesIsCopiedWhole) {
    copyInEachPlace(Places());
}

// Copies sets of presets where the system starts no thread.
class TreeCopyWithoutThreadsRole : public testing::Test {
    void TestBody() override {
        const Places places;
        for (const fs::path& place : places.all()) {
            ASSERT_TRUE(zov::test::NoNewThreads::handOver(place));
        }
        const zov::test::NoNewThreads limit;
        ASSERT_TRUE(limit.active()) << limit.why();
        copyInEachPlace(places);
        EXPECT_EQ(platform::refusedThreadStarts(), 0u) << "the copy needs no thread it is refused";
    }
};
[[maybe_unused]] const bool treeCopyWithoutThreadsRole =
    zov::test::registerChildRole<TreeCopyWithoutThreadsRole>("TreeCopyWithoutThreads");

// Where the system starts no thread, the files are synced on the copying
// thread, one after another, and the copy is made all the same.
TEST(TreeCopy, WithoutThreadsTheCopyIsMadeAllTheSame) {
    zov::test::ChildProcess child("TreeCopyWithoutThreads", {});
    EXPECT_TRUE(child.finished());
}

}  // namespace
