/*
 * Checks how a FileTree turns its linked nodes into the visible rows in `filelist`, and how it
 * finds nodes and parents. Most tests start from makeSampleTree(), change `_expanded` flags or ask
 * for a page or path, and compare the subpaths of the rows. The flags and the rows are separate
 * state: a changed flag shows only after the list is rebuilt. findParent() works the other way
 * round and reads the current rows to decide where a new node belongs. Messages are caught with a
 * LineCapture, which has to exist before the calls it observes.
 */
#include "common/files/file_tree.h"
#include "platform/line_sink.h"
#include "tests/common/files/node_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zov::File;
using zov::FileTree;
using zov::Folder;
using zov::test::add;
using zov::test::makeNode;
using zov::test::makeSampleTree;

// Copies the subpaths out, so a result stays valid for comparison after `filelist` is rebuilt.
std::vector<std::string> rows(const FileTree& tree) {
    std::vector<std::string> names;
    for (const auto& node : tree.filelist) {
        names.push_back(node->subpath());
    }
    return names;
}

// Appends a node before its children, depth first. It descends by the node's real type and ignores
// `_expanded` and `filelist`, so nodes in closed folders are reached too.
void collect(const std::shared_ptr<File>& from, std::vector<std::shared_ptr<File>>& all) {
    all.push_back(from);
    if (auto folder = std::dynamic_pointer_cast<Folder>(from)) {
        for (const auto& child : folder->children) {
            collect(child, all);
        }
    }
}

// The node below the root with this subpath.
std::shared_ptr<File> node(const FileTree& tree, const std::string& subpath) {
    std::vector<std::shared_ptr<File>> all;
    // Starts at the root's children, so the root itself is never returned. The first match in
    // depth-first order wins, and null means no match, so a caller that dereferences the result at
    // once must name an existing node.
    for (const auto& child : tree.root->children) {
        collect(child, all);
    }
    for (const auto& candidate : all) {
        if (candidate->subpath() == subpath) {
            return candidate;
        }
    }
    return nullptr;
}

TEST(FileTree, RowsFollowTheExpandedFlags) {
    auto tree = makeSampleTree();
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "b"}));

    node(*tree, "A")->_expanded = true;
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "b"})) << "rows stay until rebuilt";
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "A/x", "A/F", "b"}));

    // A closed parent hides an open child folder, which keeps its flag.
    node(*tree, "A/F")->_expanded = true;
    node(*tree, "A")->_expanded = false;
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "b"}));
    node(*tree, "A")->_expanded = true;
    tree->makeExpandedList();
    // "A/F/y" appears although F was flagged before A was closed and not touched again, which
    // shows that closing A left the flag of F alone.
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "A/x", "A/F", "A/F/y", "b"}));

    // A flag on a file row changes nothing; the root's own flag plays no part.
    node(*tree, "b")->_expanded = true;
    tree->root->_expanded = false;
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree).size(), 5u);
}

TEST(FileTree, SetExpandedOpensEveryFolderAndNoFile) {
    auto tree = makeSampleTree();
    tree->setExpanded(true);
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "A/x", "A/F", "A/F/y", "b"}));
    // With every folder open the five rows are all the nodes below the root, so this loop misses
    // none of them.
    for (const auto& row : tree->filelist) {
        EXPECT_EQ(row->_expanded, row->isDirectory) << row->subpath();
    }
    tree->setExpanded(false);
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "b"}));
}

TEST(FileTree, WithoutRootNothingHappens) {
    FileTree tree;
    // The stale row shows that a rebuild clears `filelist` even when there is no root to fill it
    // from.
    tree.filelist.push_back(makeNode("stale", 3));
    tree.makeExpandedList();
    EXPECT_TRUE(tree.filelist.empty());
    tree.setExpanded(true);
    tree.makeExpandedPage("12");
    tree.makeExpandedPath(FileTree::kRootContainer);
    EXPECT_EQ(tree.findFileWithUID("12"), nullptr);
    EXPECT_TRUE(tree.xml().empty());
}

TEST(FileTree, FindParentLinksByDepthThenByTheLastMatchingFolderRow) {
    auto tree = makeSampleTree();
    const auto folderA = node(*tree, "A");
    ASSERT_NE(folderA, nullptr);
    EXPECT_EQ(node(*tree, "A/x")->parent.lock(), folderA);
    EXPECT_EQ(folderA->parent.lock(), tree->root);
    EXPECT_EQ(tree->root->children.size(), 2u);

    // Depth decides first: a node at depth 0 goes under the root whatever
    // its subpath says.
    tree->filelist = {folderA};
    // By its subpath this node would have depth 1 and belong under A, whose row is present.
    // Forcing the depth to 0 makes the two rules disagree.
    auto shallow = makeNode("A/q", 30);
    shallow->_indent = 0;
    tree->findParent(shallow);
    EXPECT_EQ(shallow->parent.lock(), tree->root);

    // No folder row with the parent path: under the root.
    auto orphan = makeNode("Missing/z", 31);
    tree->findParent(orphan);
    EXPECT_EQ(orphan->parent.lock(), tree->root);

    // Of two folder rows with the same subpath the later one wins; file rows
    // are never parents.
    auto secondA = makeNode("A", 32, true);
    // Has exactly the parent path of "C/v" but is no folder, so that node must end up under the
    // root.
    auto fileNamedC = makeNode("C", 33);
    tree->filelist = {folderA, secondA, fileNamedC};
    auto inA = makeNode("A/w", 34);
    auto inC = makeNode("C/v", 35);
    tree->findParent(inA);
    tree->findParent(inC);
    EXPECT_EQ(inA->parent.lock(), secondA);
    EXPECT_EQ(inC->parent.lock(), tree->root);
}

// However `filelist` changes between calls (rows appended, the last one
// replaced, rows removed from the end, the list rebuilt), findParent()
// picks the parent a plain search of the list from its end picks.
TEST(FileTree, FindParentAgreesWithASearchOfTheListAfterAnyChange) {
    // The reference answer: scanning from the end makes the last matching folder row win, file
    // rows are passed over, and the root is the answer when nothing matches.
    const auto searched = [](const FileTree& tree, const std::string& subpath) -> std::shared_ptr<File> {
        for (auto it = tree.filelist.rbegin(); it != tree.filelist.rend(); ++it) {
            if ((*it)->isDirectory && (*it)->subpath() == subpath) {
                return *it;
            }
        }
        return tree.root;
    };
    // Only four names, so that rows with equal subpaths pile up and the choice of the last one
    // matters.
    const std::vector<std::string> names{"A", "B", "A/C", "D"};
    auto tree = makeSampleTree();
    std::uint32_t state = 12345;  // a fixed sequence of pseudo-random choices
    const auto next = [&state](std::uint32_t below) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is repeatable. The
        // low bits of such a generator repeat quickly, which is why they are shifted out before
        // the remainder is taken, leaving a value from 0 to `below` - 1.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    for (int step = 0; step < 2000; ++step) {
        const auto row = makeNode(names[next(4)], 100 + step, next(3) != 0);
        // Five of the eight values append, so the list tends to grow. Replacing the last row keeps
        // the length the same, a change that comparing sizes alone would not notice. A rebuild
        // comes up in about one step in eighty and drops the appended rows, because they were
        // never linked into the tree.
        switch (next(8)) {
        case 0:
            if (!tree->filelist.empty()) {
                tree->filelist.back() = row;
            }
            break;
        case 1:
            if (!tree->filelist.empty()) {
                tree->filelist.pop_back();
            }
            break;
        case 2:
            if (next(10) == 0) {
                tree->makeExpandedList();
            }
            break;
        default:
            tree->filelist.push_back(row);
        }
        auto child = makeNode(names[next(4)] + "/n", 5000 + step);
        // A depth other than 0 makes findParent() go by the path. For "A/C/n" this overrides the
        // natural depth 2, and the parent must still be the row "A/C".
        child->_indent = 1;
        SCOPED_TRACE(step);
        const auto expected = searched(*tree, child->getParentPath());
        tree->findParent(child);
        ASSERT_EQ(child->parent.lock(), expected);
    }
}

TEST(FileTree, FindFileWithUID) {
    auto tree = makeSampleTree();
    platform::LineCapture capture;

    EXPECT_EQ(tree->findFileWithUID(FileTree::kRootContainer), tree->root);
    EXPECT_EQ(tree->findFileWithUID("13"), node(*tree, "A/F/y")) << "closed folders are searched";
    EXPECT_EQ(tree->findFileWithUID("12"), node(*tree, "A/F"));
    EXPECT_EQ(tree->findFileWithUID("1"), nullptr) << "the root is found only by its identifier";
    EXPECT_EQ(tree->findFileWithUID("999"), nullptr);
    // Five lookups leave three lines: the two that found nothing print nothing.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "FileTree: The file (root) was found :  NSFileProviderRootContainerItemIdentifier",
                  "FileTree: The following file was found:  13 y",
                  "FileTree: The following folder was found:  12 F",
              }));

    // Nodes without attributes carry the fallback text as their number.
    add(*tree, makeNode("A/nameless", -1));
    add(*tree, makeNode("late", -1));
    EXPECT_EQ(tree->findFileWithUID("(invalid attribute)"), node(*tree, "A/nameless"));
}

TEST(FileTree, ExpandedPageShowsOneFolder) {
    auto tree = makeSampleTree();
    tree->setExpanded(true);
    platform::LineCapture capture;

    // A page starts with the folder's own row, followed by its contents. Everything was open
    // before, so finding A closed afterwards shows that the other flags are reset.
    tree->makeExpandedPage("12");
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A/F", "A/F/y"}));
    EXPECT_FALSE(node(*tree, "A")->_expanded);

    tree->makeExpandedPage(FileTree::kRootContainer);
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "b"}));

    // 20 is the file "b", which exists but has no page, while 404 matches no node. Both leave the
    // list empty, and only the warnings differ.
    tree->makeExpandedPage("20");
    EXPECT_TRUE(tree->filelist.empty());
    tree->makeExpandedPage("404");
    EXPECT_TRUE(tree->filelist.empty());

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "FileTree: Root node was expanded.");
    EXPECT_EQ(lines[3], "Warning: The file cannot become expanded.");
    EXPECT_EQ(lines[4], "Warning: The file was not found.");
}

TEST(FileTree, ExpandedPathOpensTheWayDown) {
    auto tree = makeSampleTree();
    platform::LineCapture capture;

    tree->makeExpandedPath("12");
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A/F", "A/F/y"}));
    // The rows after the call match those of makeExpandedPage(), but a rebuild tells the two
    // apart: here A was opened as well, so the whole way down to F is visible.
    tree->makeExpandedList();
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "A/x", "A/F", "A/F/y", "b"}));

    // The working set is treated like the root: A and F are closed again and only the top level is
    // listed.
    tree->makeExpandedPath(FileTree::kWorkingSetContainer);
    EXPECT_EQ(rows(*tree), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(capture.lines().back(),
              "FileTree: (NSFileProviderWorkingSetContainerItemIdentifier) Root node was expanded.");
    tree->makeExpandedPath(FileTree::kRootContainer);
    EXPECT_EQ(capture.lines().back(),
              "FileTree: (NSFileProviderRootContainerItemIdentifier) Root node was expanded.");

    // Set by hand to show that a request which fails on a file still clears the flags.
    node(*tree, "b")->_expanded = true;
    tree->makeExpandedPath("20");
    EXPECT_FALSE(node(*tree, "b")->_expanded);
    EXPECT_TRUE(tree->filelist.empty());
    EXPECT_EQ(capture.lines().back(), "Warning: The file cannot become expanded.");
}

}  // namespace
