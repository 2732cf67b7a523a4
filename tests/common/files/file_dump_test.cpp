/*
 * Pins down the text that files, folders and trees print or return: the dumps line by line, list()
 * for the current rows and xml() for the whole tree. The nodes come from fixtures or are put
 * together by hand, and a date or size that is not set shows a fallback text. The line counts rest
 * on two sizes: a file dumps 14 lines, a folder 5 and then the dumps of its children.
 */
#include "common/files/file_tree.h"
#include "platform/line_sink.h"
#include "tests/common/files/node_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::foundation::FileAttributeKey;
using zov::File;
using zov::FileTree;
using zov::Folder;
using zov::test::makeNode;
using zov::test::makeSampleTree;

TEST(FileDump, FileDumpIsThreePlusOneLinePerField) {
    // The one folder in the path gives _indent 1 and so one tab before each line. No parent is
    // set, so the depth does not depend on one.
    const auto file = makeNode("Sub/it's \"here\".aupreset", 77);
    platform::LineCapture capture;
    file->dumpout();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u + 11u);
    const std::string id = file->getIDFormatted();
    EXPECT_EQ(lines[0], "\t<item id=" + id + " filename='it's \"here\".aupreset' />")
        << "values are written unescaped, indented by the node's depth";
    EXPECT_EQ(lines[1], "\t<item id=" + id +
                            " _remote='false' _expanded='false' _selected='false' _indent='1' />");
    EXPECT_TRUE(lines[2].starts_with("\t<item id=" + id +
                                     " uid=77 parent='nil' rootpath='/list' subpath='Sub/it's "
                                     "\"here\".aupreset' exists=true isDirectory=false "
                                     "isWritable=false isReadeble=false isExecutable=false "
                                     "isDeleteble=false attributes='[NSFileSystemFileNumber: 77]' />"))
        << lines[2];
    EXPECT_EQ(lines[3], "\t<item id=" + id + " label='uid' type='Int64' value='77' />");
    EXPECT_EQ(lines[4], "\t<item id=" + id + " label='parent' type='Optional<File>' value='nil' />");
    EXPECT_EQ(lines[8], "\t<item id=" + id + " label='isDirectory' type='Bool' value='false' />");
    EXPECT_EQ(lines[13], "\t<item id=" + id +
                             " label='attributes' type='Dictionary<FileAttributeKey, Any>' "
                             "value='[NSFileSystemFileNumber: 77]' />");
}

TEST(FileDump, FolderDumpIsFollowedByItsWholeSubTree) {
    const auto empty = makeNode("Empty", 5, true);
    platform::LineCapture capture;
    empty->dumpout();
    // A folder has the same three lines, then children twice, with and without a value, in place
    // of a file's eleven fields.
    EXPECT_EQ(capture.lines().size(), 3u + 1u + 1u);
    const std::string id = empty->getIDFormatted();
    EXPECT_EQ(capture.lines()[3], "<item id=" + id + " label='children' type='Array<File>' value='[]' />");
    EXPECT_EQ(capture.lines()[4], "<item id=" + id + " label='children' type='Array<File>' />");

    auto folder = std::dynamic_pointer_cast<Folder>(makeNode("Full", 6, true));
    auto one = makeNode("Full/one", 7);
    auto two = makeNode("Full/two", 8);
    for (const auto& child : {one, two}) {
        child->parent = folder;
        folder->children.push_back(child);
    }
    capture.clear();
    folder->dumpout();  // closed, yet its children follow
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u + 2u * 14u);
    EXPECT_EQ(lines[3], "<item id=" + folder->getIDFormatted() +
                            " label='children' type='Array<File>' value='[" + one->reference() +
                            ", " + two->reference() + "]' />");
    EXPECT_EQ(lines[5], "\t<item id=" + one->getIDFormatted() + " filename='one' />");
    EXPECT_EQ(lines[5 + 14], "\t<item id=" + two->getIDFormatted() + " filename='two' />");
    // The parent field of the first child: 5 folder lines, then 3 + 1 into the child's own dump.
    // With a parent set the type reads Folder, where the nil one above reads Optional<File>.
    EXPECT_EQ(lines[5 + 4], "\t<item id=" + one->getIDFormatted() + " label='parent' type='Folder' value='" +
                                folder->reference() + "' />");
}

TEST(FileDump, TreeDumpsPrintRowsOrRoot) {
    auto tree = makeSampleTree();
    platform::LineCapture capture;
    tree->dumpout();
    EXPECT_TRUE(capture.lines().empty()) << "no rows yet";
    tree->makeExpandedList();
    tree->dumpout();
    // Rows A and b; A, though closed, brings x, F and y along.
    EXPECT_EQ(capture.lines().size(), 5u + 14u + (5u + 14u) + 14u);
    capture.clear();
    // Starts at the root instead of the rows: 57 lines, the 52 of the rows above and 5 for the
    // root itself.
    tree->dumpoutRoot();
    // root 3+1+1, A 3+1+1, x 14, F 3+1+1, y 14, b 14
    EXPECT_EQ(capture.lines().size(), 5u * 3u + 14u * 3u);
    capture.clear();
    FileTree().dumpoutRoot();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(FileDump, ListShowsTheCurrentRows) {
    auto tree = makeSampleTree();
    EXPECT_EQ(tree->list(), "\n<!-- file list -->\n<files basepath='/list'>\n</files>");

    // The flag takes effect when makeExpandedList() builds the rows anew: x and F appear below A,
    // while y stays out because F is closed.
    tree->root->children.front()->_expanded = true;
    tree->makeExpandedList();
    // The sample nodes carry no dates and no size. The text stops after depth= because each row
    // adds its own value in quotes.
    const std::string fallbacks =
        " created='(invalid attribute)' modified='(invalid attribute)' depth=";
    EXPECT_EQ(tree->list(),
              "\n<!-- file list -->\n<files basepath='/list'>"
              "\n\t<folder id='10' name='A' subpath='A'" + fallbacks + "'0' />"
              "\n\t\t<file id='11' name='x' size='(invalid attribute)'" + fallbacks + "'1' />"
              "\n\t\t<folder id='12' name='F' subpath='A/F'" + fallbacks + "'1' />"
              "\n\t<file id='20' name='b' size='(invalid attribute)'" + fallbacks + "'0' />"
              "\n</files>");
}

TEST(FileDump, XmlNestsEveryFolderOpenOrNot) {
    auto tree = std::make_shared<FileTree>();
    tree->root = std::make_shared<Folder>();
    tree->root->rootpath = "/list";
    tree->root->_expanded = true;
    tree->root->isDirectory = true;
    zov::test::add(*tree, makeNode("A", 10, true));
    auto x = makeNode("A/x", 11);
    x->attributes[FileAttributeKey::size] = std::int64_t{1};
    zov::test::add(*tree, x);

    const std::string n = "(invalid attribute)";
    // Root and A both have depth 0, as depth counts from the root's children; the tabs go one
    // further, so x has depth 1 and two tabs.
    EXPECT_EQ(tree->xml(),
              "\n<folder path='/list' expanded='true' created='" + n + "' modified='" + n +
                  "' depth='0' >"
                  "\n\t<folder subpath='A' expanded='false' created='" + n + "' modified='" + n +
                  "' depth='0' >"
                  "\n\t\t<file name='x' size='1 byte' created='" + n + "' modified='" + n +
                  "' depth='1' />"
                  "\n\t</folder>"
                  "\n</folder>");
}

}  // namespace
