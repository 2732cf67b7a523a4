/*
 * Runs FileManager against real files in temporary folders and checks both its answers and what is
 * then on disk. The first test makes a manager of its own, because it changes the current folder;
 * the others use defaultManager, which they share. The container home is set through a static
 * function, so the last test has to put it back before it ends.
 */
#include "platform/foundation/file_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;
using platform::foundation::SearchPathDomainMask;
using platform::foundation::URL;
using zov::test::TempDir;

TEST(FileManager, CurrentFolderIsItsOwnAndNeverTheProcesses) {
    TempDir dir;
    zov::test::writeFile(dir / "sub/file.txt", "x");
    const fs::path processFolder = fs::current_path();

    FileManager manager;
    ASSERT_TRUE(manager.changeCurrentDirectoryPath(dir.str()));
    EXPECT_EQ(fs::current_path(), processFolder);
    EXPECT_TRUE(manager.fileExists("sub/file.txt"));
    EXPECT_EQ(manager.absolutePath("sub/../sub/file.txt"), (dir / "sub/file.txt").string());

    // The relative name is looked up in the manager's folder, which holds no such entry; a failed
    // change must leave the former folder in place.
    EXPECT_FALSE(manager.changeCurrentDirectoryPath("missing"));
    EXPECT_EQ(manager.currentDirectoryPath(), dir.str());
}

TEST(FileManager, CreateDirectoryReportsWhatStandsInTheWay) {
    TempDir dir;
    zov::test::writeFile(dir / "file", "x");
    auto& manager = FileManager::defaultManager();

    EXPECT_TRUE(manager.createDirectory(URL::fileURL((dir / "a/b/c").string()), true));
    bool isDirectory = false;
    EXPECT_TRUE(manager.fileExists((dir / "a/b/c").string(), isDirectory));
    EXPECT_TRUE(isDirectory);

    Error error;
    // Even with missing parents allowed, no folder can be made below a plain file. The error text
    // is checked after this call alone, before the next ones reuse the object.
    EXPECT_FALSE(manager.createDirectory(URL::fileURL((dir / "file/below").string()), true, &error));
    EXPECT_FALSE(error.localizedDescription.empty());
    EXPECT_FALSE(manager.createDirectory(URL::fileURL((dir / "file").string()), true, &error));
    // The folder a exists from the first call, and without the flag for parents that counts as a
    // failure.
    EXPECT_FALSE(manager.createDirectory(URL::fileURL((dir / "a").string()), false, &error));
}

TEST(FileManager, CopyMoveRemoveAndList) {
    TempDir dir;
    zov::test::writeFile(dir / "src/one.txt", "1");
    zov::test::writeFile(dir / "src/two.txt", "2");
    auto& manager = FileManager::defaultManager();
    const URL src = URL::fileURL((dir / "src").string());

    ASSERT_TRUE(manager.copyItem(src, URL::fileURL((dir / "copy").string())));
    EXPECT_EQ(zov::test::readFile(dir / "copy/two.txt"), "2");
    EXPECT_FALSE(manager.copyItem(src, URL::fileURL((dir / "copy").string())))
        << "copying never overwrites";

    const auto names = manager.contentsOfDirectory((dir / "copy").string());
    ASSERT_TRUE(names);
    // The comparison includes the order, so the names must come back sorted.
    EXPECT_EQ(*names, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_FALSE(manager.contentsOfDirectory((dir / "nothing").string()));

    ASSERT_TRUE(manager.moveItem(URL::fileURL((dir / "copy").string()),
                                 URL::fileURL((dir / "moved").string())));
    EXPECT_TRUE(fs::exists(dir / "moved/one.txt"));
    EXPECT_TRUE(manager.removeItem(URL::fileURL((dir / "moved").string())));
    EXPECT_FALSE(fs::exists(dir / "moved"));
    EXPECT_FALSE(manager.removeItem(URL::fileURL((dir / "moved").string())));
}

TEST(FileManager, PerUserFoldersLieInTheContainer) {
    TempDir dir;
    FileManager::setContainerHome(dir.str());
    const auto documents = FileManager::defaultManager().urls(
        SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask);
    // An ASSERT, because front on an empty vector is undefined.
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents.front().path(), dir.str() + "/Documents");

    FileManager::setContainerHome(std::string());
    EXPECT_TRUE(FileManager::defaultManager()
                    .urls(SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask)
                    .empty());
    // The home would outlive this test and reach later ones in the same process.
    FileManager::setContainerHome(std::nullopt);
}

}  // namespace
