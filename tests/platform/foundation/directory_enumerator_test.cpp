/*
 * Checks the order, depth and reach of a folder walk over real files in temporary folders. A
 * FileManager hands out the enumerator, or null where the path is not a folder, and each test
 * drains it with nextObject and compares the names and levels with a written-out list.
 */
#include "platform/foundation/directory_enumerator.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::DirectoryEnumerator;
using platform::foundation::FileManager;
using zov::test::TempDir;
using zov::test::writeFile;

using Entries = std::vector<std::pair<std::string, int>>;

// Uses the walker up: it runs until nextObject returns an empty value. The level is read right
// after each entry because it belongs to the entry returned last.
Entries walk(DirectoryEnumerator& walker) {
    Entries entries;
    while (auto entry = walker.nextObject()) {
        entries.emplace_back(*entry, walker.level());
    }
    return entries;
}

TEST(DirectoryEnumerator, FolderBeforeItsContentsInNameOrderWithDepth) {
    TempDir dir;
    writeFile(dir / "b", "");
    writeFile(dir / "A/z", "");
    writeFile(dir / "A/C/deep", "");
    writeFile(dir / "a", "");
    fs::create_directory(dir / "Empty");

    auto walker = FileManager().enumerator(dir.str());
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->level(), 0);
    // Names sort by byte value, so capitals come first: "Empty" precedes "a". A folder's contents
    // follow it before its next sibling, so "A/C/deep" at level 3 comes before "A/z" at level 2.
    EXPECT_EQ(walk(*walker), (Entries{{"A", 1}, {"A/C", 2}, {"A/C/deep", 3}, {"A/z", 2},
                                      {"Empty", 1}, {"a", 1}, {"b", 1}}));
    EXPECT_FALSE(walker->nextObject()) << "stays finished";
    ASSERT_TRUE(walker->directoryAttributes());
}

TEST(DirectoryEnumerator, SkippedOrRemovedFoldersAreNotEntered) {
    TempDir dir;
    writeFile(dir / "Skip/inner", "");
    writeFile(dir / "Gone/inner", "");
    writeFile(dir / "Walk/inner", "");

    auto walker = FileManager().enumerator(dir.str());
    Entries entries;
    while (auto entry = walker->nextObject()) {
        entries.emplace_back(*entry, walker->level());
        if (*entry == "Skip") {
            walker->skipDescendants();
        } else if (*entry == "Gone") {
            // The folder goes after its name was returned but before the next call, so the walk
            // has to pass over a folder it can no longer open and still reach "Walk".
            fs::remove_all(dir / "Gone");
        }
    }
    EXPECT_EQ(entries, (Entries{{"Gone", 1}, {"Skip", 1}, {"Walk", 1}, {"Walk/inner", 2}}));
}

TEST(DirectoryEnumerator, LinksAreEntriesButNeverEntered) {
    TempDir dir;
    TempDir outside;
    writeFile(outside / "secret", "");
    // The target is a real folder with a file in it, so following the link would add "link/secret"
    // at level 2.
    fs::create_directory_symlink(outside.path(), dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    auto walker = FileManager().enumerator(dir.str());
    EXPECT_EQ(walk(*walker), (Entries{{"dangling", 1}, {"link", 1}}));
}

TEST(DirectoryEnumerator, OnlyFoldersCanBeWalked) {
    TempDir dir;
    writeFile(dir / "file", "");
    FileManager manager;
    EXPECT_EQ(manager.enumerator((dir / "file").string()), nullptr);
    EXPECT_EQ(manager.enumerator((dir / "missing").string()), nullptr);
    ASSERT_TRUE(manager.changeCurrentDirectoryPath(dir.str()));
    fs::create_directory(dir / "sub");
    EXPECT_NE(manager.enumerator("sub"), nullptr) << "relative to the manager's folder";
}

}  // namespace
