// A listing of the tests' FAT stick waits for the closes sent before it,
// and a file the product still holds open there is named, not waited on
// past a short bound.

#include "tests/support/fat_file_system.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FuseClosesArrived, AFileReplacedWhileOpenIsListedOnceClosedAndNamedWhileHeld) {
    zov::test::TempDir dir;
    zov::test::FatFileSystem fat(dir / "stick");
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    zov::test::writeFile(fat.path() / "kept", "old");
    zov::test::writeFile(fat.path() / "new", "new");
    std::FILE* held = std::fopen((fat.path() / "kept").c_str(), "r");
    ASSERT_NE(held, nullptr);
    std::filesystem::rename(fat.path() / "new", fat.path() / "kept");

    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(zov::test::fuseClosesArrived(fat.path())), "is still open");
    ASSERT_EQ(std::fclose(held), 0);
    EXPECT_EQ(zov::test::namesIn(fat.path()), std::vector<std::string>{"kept"});
    EXPECT_EQ(zov::test::readFile(fat.path() / "kept"), "new");
}

}  // namespace
