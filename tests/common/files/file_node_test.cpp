/*
 * Pins down how File and Folder nodes behave on their own, outside a tree. A node takes its
 * identity when it is constructed, its paths from `rootpath` and the subpath, and its size, dates
 * and file number from the `attributes` dictionary. Path tests assign the first two and read the
 * derived values back, while attribute tests fill the dictionary with right, missing or wrongly
 * typed entries. Expansion is checked last, because there a Folder passes the call on to its
 * children.
 */
#include "common/files/file.h"
#include "common/files/folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using platform::foundation::Date;
using platform::foundation::FileAttributeKey;
using zov::File;
using zov::Folder;

// The three nodes are built in separate statements, so their order is fixed and the offsets 1 and
// 2 are exact. The first number is only required to be positive, since nodes made earlier in the
// same process may have used up lower ones.
TEST(FileNode, IdentityNumbersCountEveryNodeInOrder) {
    const auto first = std::make_shared<File>();
    const auto second = std::make_shared<Folder>();
    const auto third = std::make_shared<File>();
    EXPECT_GT(first->getID(), 0);
    EXPECT_EQ(second->getID(), first->getID() + 1);
    EXPECT_EQ(third->getID(), first->getID() + 2);
    EXPECT_EQ(second->getIDFormatted(), std::to_string(second->getID()));
}

TEST(FileNode, NewNodeState) {
    const File node;
    EXPECT_EQ(node.uid, -1);
    EXPECT_EQ(node.parent.lock(), nullptr);
    EXPECT_TRUE(node.rootpath.empty());
    EXPECT_TRUE(node.subpath().empty());
    EXPECT_FALSE(node._expanded || node._selected || node._remote);
    EXPECT_FALSE(node.exists || node.isDirectory || node.isWritable || node.isReadeble ||
                 node.isExecutable || node.isDeleteble);
    EXPECT_EQ(node._indent, 0);
    EXPECT_TRUE(node.attributes.empty());
    EXPECT_TRUE(Folder().children.empty());
}

TEST(FileNode, PathGetters) {
    struct Case {
        const char* rootpath;
        const char* subpath;
        const char* filePath;
        const char* name;
        const char* extension;
        const char* parentPath;
        std::int64_t indent;
    };
    // In "A/B/c.tar.gz" two slashes give indent 2, the last dot gives "gz", and the text before
    // the last slash gives the parent "A/B". With an empty subpath the name comes from the end of
    // `rootpath` and the full path keeps a trailing slash. The dot in "A.dir" must not count as an
    // extension of "file".
    const Case cases[] = {
        {"/docs/Presets", "Sub/a.aupreset", "/docs/Presets/Sub/a.aupreset", "a.aupreset", "aupreset", "Sub", 1},
        {"/docs/Presets", "readme", "/docs/Presets/readme", "readme", "", "", 0},
        {"/docs/Presets/Factory", "", "/docs/Presets/Factory/", "Factory", "", "", 0},
        {"/d", "A/B/c.tar.gz", "/d/A/B/c.tar.gz", "c.tar.gz", "gz", "A/B", 2},
        {"/d", "A.dir/file", "/d/A.dir/file", "file", "", "A.dir", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subpath);
        File node;
        node.rootpath = c.rootpath;
        node.setSubpath(c.subpath);
        EXPECT_EQ(node.getFilePath(), c.filePath);
        EXPECT_EQ(node.getFileName(), c.name);
        EXPECT_EQ(node.getFileExtension(), c.extension);
        EXPECT_EQ(node.getParentPath(), c.parentPath);
        EXPECT_EQ(node._indent, c.indent);
    }
}

TEST(FileNode, OnlyAssigningTheSubpathSetsTheDepth) {
    File node;
    // The starting value 4 differs from both depths expected later, so a recalculation caused by
    // assigning `rootpath` would show.
    node._indent = 4;
    node.rootpath = "/x/y";
    EXPECT_EQ(node._indent, 4);
    node.setSubpath("");
    EXPECT_EQ(node._indent, 0);
    node.setSubpath("a/b/c");
    EXPECT_EQ(node._indent, 2);
}

TEST(FileNode, MissingAttributesReadAsFallbacks) {
    File empty;
    File partial;  // attributes read, but the file system keeps no birth time
    partial.attributes[FileAttributeKey::type] = std::string("NSFileTypeRegular");
    // Holds text under keys that are read as numbers. The getters must fall back to -1 and not
    // convert "12" to 12.
    File mistyped;
    mistyped.attributes[FileAttributeKey::size] = std::string("12");
    mistyped.attributes[FileAttributeKey::systemFileNumber] = std::string("7");

    for (const File* node : {&empty, &partial, &mistyped}) {
        // A missing date reads as the current time, which can't be compared for equality, so each
        // result has to lie between two clock readings taken around the calls.
        const Date before = platform::currentDate();
        EXPECT_EQ(node->getSystemFileNumber(), -1);
        EXPECT_EQ(node->getFileSize(), -1);
        EXPECT_EQ(node->getSystemFileNumberFormatted(), "(invalid attribute)");
        EXPECT_EQ(node->getFileSizeFormatted(), "(invalid attribute)");
        EXPECT_EQ(node->getModifiedDateFormatted(), "(invalid attribute)");
        EXPECT_EQ(node->getCreationDateFormatted(), "(invalid attribute)");
        const Date modified = node->getModificationDate();
        const Date created = node->getCreationDate();
        const Date after = platform::currentDate();
        EXPECT_TRUE(before <= modified && modified <= after);
        EXPECT_TRUE(before <= created && created <= after);
    }
}

TEST(FileNode, AttributeGettersReadTheDictionary) {
    File node;
    const Date created = Date(std::chrono::seconds(1700000000));
    node.attributes[FileAttributeKey::systemFileNumber] = std::int64_t{424242};
    node.attributes[FileAttributeKey::size] = std::int64_t{12345};
    node.attributes[FileAttributeKey::creationDate] = created;
    node.attributes[FileAttributeKey::modificationDate] = created + std::chrono::hours(1);

    EXPECT_EQ(node.getSystemFileNumber(), 424242);
    EXPECT_EQ(node.getSystemFileNumberFormatted(), "424242");
    EXPECT_EQ(node.getFileSize(), 12345);
    // 12345 bytes give 12 whether divided by 1000 (12.3) or by 1024 (12.1), so this value doesn't
    // tell the two units apart.
    EXPECT_EQ(node.getFileSizeFormatted(), "12 KB");
    EXPECT_EQ(node.getCreationDate(), created);
    EXPECT_EQ(node.getModificationDate(), created + std::chrono::hours(1));
    // Medium date and time in English, whatever the local time zone.
    const std::string text = node.getCreationDateFormatted();
    // 1700000000 seconds is 22:13:20 UTC on 14 November 2023, so zones two hours or more ahead of
    // UTC already show the 15th.
    EXPECT_TRUE(text.starts_with("Nov 14, 2023 at ") || text.starts_with("Nov 15, 2023 at "))
        << text;
    EXPECT_TRUE(text.ends_with(" AM") || text.ends_with(" PM")) << text;
}

TEST(FileNode, ExpandingAFileLeavesItClosed) {
    File file;
    file.setExpanded(true);
    EXPECT_FALSE(file._expanded);

    auto folder = std::make_shared<Folder>();
    folder->isDirectory = true;
    auto child = std::make_shared<File>();
    // The flag is set directly because setExpanded() leaves a file closed. Opening the folder must
    // then reach the child and clear it.
    child->_expanded = true;
    folder->children.push_back(child);
    folder->setExpanded(true);
    EXPECT_TRUE(folder->_expanded);
    EXPECT_FALSE(child->_expanded);
}

}  // namespace
