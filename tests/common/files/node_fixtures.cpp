/*
 * Builds the nodes and the small tree that the file tests share. Nodes are linked through
 * findParent(), which searches the rows added so far, so a folder has to be added before its
 * contents.
 */
#include "tests/common/files/node_fixtures.h"

namespace zov::test {

using platform::foundation::FileAttributeKey;

std::shared_ptr<File> makeNode(const std::string& subpath, std::int64_t number, bool folder) {
    // The two arms have different pointer types, so one is converted explicitly to give the
    // conditional a common type.
    std::shared_ptr<File> node =
        folder ? std::shared_ptr<File>(std::make_shared<Folder>()) : std::make_shared<File>();
    node->rootpath = "/list";
    node->setSubpath(subpath);
    node->exists = true;
    node->isDirectory = folder;
    // A negative number leaves `attributes` empty and `uid` at its initial -1.
    if (number >= 0) {
        node->attributes[FileAttributeKey::systemFileNumber] = number;
        node->uid = number;
    }
    return node;
}

void add(FileTree& tree, const std::shared_ptr<File>& node) {
    tree.findParent(node);
    tree.filelist.push_back(node);
}

std::shared_ptr<FileTree> makeSampleTree() {
    auto tree = std::make_shared<FileTree>();
    tree->basePath = "/list";
    tree->root = std::make_shared<Folder>();
    tree->root->rootpath = "/list";
    tree->root->isDirectory = true;
    tree->root->_expanded = true;
    tree->root->attributes[FileAttributeKey::systemFileNumber] = std::int64_t{1};
    add(*tree, makeNode("A", 10, true));
    add(*tree, makeNode("A/x", 11));
    add(*tree, makeNode("A/F", 12, true));
    add(*tree, makeNode("A/F/y", 13));
    add(*tree, makeNode("b", 20));
    // Comes last, because the rows were needed for linking.
    tree->clearList();
    return tree;
}

}  // namespace zov::test
