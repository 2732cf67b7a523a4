/*
 * Builds the parent links of a file tree and turns the tree into flat rows for display. While a
 * folder is being listed, findParent() hangs each node under the last matching folder row, using
 * an index that follows the growth of `filelist`. Later the same list is cleared and refilled from
 * the tree by the makeExpanded methods. These first close all folders where only one should show,
 * then open the wanted one and let the nodes append their own rows.
 */
#include "common/files/file_tree.h"

#include "platform/line_sink.h"

#include <cassert>

namespace zov {

// The folder owns the node through `children`, while the node's link back is weak, so the two do
// not keep each other alive. Nothing checks for duplicates: attaching a node twice lists it twice.
void FileTree::attach(const std::shared_ptr<File>& file, const std::shared_ptr<Folder>& folder) {
    file->parent = folder;
    folder->children.push_back(file);
}

void FileTree::findParent(const std::shared_ptr<File>& file) {
    assert(file != nullptr);
    if (file == nullptr || root == nullptr) {
        return;
    }
    // The root must have no parent, because makeExpandedPath() climbs the parent links until one
    // is empty.
    root->parent.reset();
    if (file->_indent < 1) {
        attach(file, root);
        return;
    }
    const std::string parentPath = file->getParentPath();
    if (parentPath.empty()) {
        attach(file, root);
        return;
    }
    const auto folder = lastFolderRow(parentPath);
    // A parent path without a folder row puts the node under the root, so no node is dropped from
    // the tree.
    attach(file, folder ? folder : root);
}

std::shared_ptr<Folder> FileTree::lastFolderRow(const std::string& subpath) {
    // Rows are indexed as they are appended; a list that shrank or whose last
    // indexed row is another one now is indexed anew.
    if (indexedRows_ > filelist.size() ||
        (indexedRows_ > 0 && filelist[indexedRows_ - 1].get() != lastIndexedRow_)) {
        folderRows_.clear();
        indexedRows_ = 0;
    }
    // Only rows added since the last call are visited: with 3 rows indexed and 5 in the list,
    // positions 3 and 4 are read. Afterwards `indexedRows_` equals the list's size.
    for (; indexedRows_ < filelist.size(); ++indexedRows_) {
        if (filelist[indexedRows_]->isDirectory) {
            folderRows_[filelist[indexedRows_]->subpath()] = indexedRows_;  // the later row wins
        }
    }
    lastIndexedRow_ = filelist.empty() ? nullptr : filelist.back().get();

    const auto found = folderRows_.find(subpath);
    if (found == folderRows_.end()) {
        return nullptr;
    }
    const auto& row = filelist[found->second];
    auto folder = std::dynamic_pointer_cast<Folder>(row);
    // The index may be out of date for this row, so its flag and path are compared again before it
    // is trusted as the answer.
    if (folder && row->isDirectory && row->subpath() == subpath) {
        return folder;
    }
    // The row was changed in place since it was indexed: search the list.
    for (auto it = filelist.rbegin(); it != filelist.rend(); ++it) {
        if ((*it)->isDirectory && (*it)->subpath() == subpath) {
            if (auto match = std::dynamic_pointer_cast<Folder>(*it)) {
                return match;
            }
        }
    }
    return nullptr;
}

void FileTree::clearList() { filelist.clear(); }

void FileTree::makeExpandedList() {
    filelist.clear();
    if (root == nullptr) {
        return;
    }
    // Starting at the children keeps the root out of the rows, and shows the top level even when
    // the root's own flag is closed.
    for (const auto& child : root->children) {
        child->makeExpandedList(filelist);
    }
}

void FileTree::setExpanded(bool value) {
    if (root == nullptr) {
        return;
    }
    for (const auto& child : root->children) {
        child->setExpanded(value);
    }
}

std::shared_ptr<File> FileTree::findFileWithUID(const std::string& uid) {
    if (uid == kRootContainer) {
        platform::printLine("FileTree: The file (root) was found :  " + uid);
        return root;
    }
    std::shared_ptr<File> found;
    if (root == nullptr) {
        return found;
    }
    // The search stops at the first hit, since `found` is tested before each further child.
    for (auto it = root->children.begin(); !found && it != root->children.end(); ++it) {
        (*it)->findFileWithUID(uid, found);
    }
    return found;
}

void FileTree::expandRootRows(const char* message) {
    root->_expanded = true;
    makeExpandedList();
    platform::printLine(message);
}

void FileTree::makeExpandedPage(const std::string& identifier) {
    if (root == nullptr) {
        return;
    }
    // Closing everything first limits the rows to the chosen folder and its direct children, as
    // each child folder then adds only itself. Without a root this method returns earlier and
    // leaves the old rows, unlike makeExpandedPath(), which empties them.
    setExpanded(false);
    filelist.clear();
    if (identifier == kRootContainer) {
        expandRootRows("FileTree: Root node was expanded.");
        return;
    }
    expandFolderRows(identifier);
}

void FileTree::makeExpandedPath(const std::string& identifier) {
    setExpanded(false);
    filelist.clear();
    // Every case below needs the tree; without one there is nothing to show.
    if (root == nullptr) {
        return;
    }
    if (identifier == kRootContainer) {
        expandRootRows("FileTree: (NSFileProviderRootContainerItemIdentifier) Root node was expanded.");
        return;
    }
    if (identifier == kWorkingSetContainer) {
        expandRootRows(
            "FileTree: (NSFileProviderWorkingSetContainerItemIdentifier) Root node was expanded.");
        return;
    }
    if (auto folder = expandFolderRows(identifier)) {
        // The rows are complete by now, so opening the ancestors does not change them. The climb
        // includes the root and ends at its empty parent link.
        for (auto ancestor = folder->parent.lock(); ancestor != nullptr;
             ancestor = ancestor->parent.lock()) {
            ancestor->_expanded = true;
        }
    }
}

std::shared_ptr<Folder> FileTree::expandFolderRows(const std::string& identifier) {
    const auto node = findFileWithUID(identifier);
    if (node == nullptr) {
        platform::printLine("Warning: The file was not found.");
        return nullptr;
    }
    auto folder = std::dynamic_pointer_cast<Folder>(node);
    if (folder == nullptr) {
        // A plain file adds no rows, so after the callers' clearing the list stays empty.
        node->_expanded = false;
        platform::printLine("Warning: The file cannot become expanded.");
        return nullptr;
    }
    folder->_expanded = true;
    folder->makeExpandedList(filelist);
    return folder;
}

void FileTree::dumpout() const {
    for (const auto& node : filelist) {
        node->dumpout();
    }
}

void FileTree::dumpoutRoot() const {
    if (root != nullptr) {
        root->dumpout();
    }
}

std::string FileTree::xml() const {
    std::string result;
    if (root != nullptr) {
        root->xml(result, 0);
    }
    return result;
}

std::string FileTree::list() const {
    std::string result = "\n<!-- file list -->";
    result += "\n<files basepath='" + basePath + "'>";
    for (const auto& node : filelist) {
        result += "\n\t";
        node->list(result);
    }
    return result + "\n</files>";
}

}  // namespace zov
