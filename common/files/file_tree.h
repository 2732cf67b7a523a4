#pragma once

#include "common/files/file.h"
#include "common/files/folder.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zov {

// One listed folder as a tree of nodes, and the flat list of rows a browser
// shows of it.
//
// `filelist` serves twice: while the file enumerator lists a folder it
// collects every node made so far (findParent() searches it to link each new
// node under its folder); afterwards makeExpandedList() refills it with the
// visible rows. The root is never a row. Rows go stale when a flag changes,
// until the next makeExpandedList().
//
// Used on one thread at a time (the main thread in this system). Every line
// it prints goes straight to the line sink on the calling thread.
class FileTree {
public:
    // The identifiers that stand for the root in findFileWithUID(),
    // makeExpandedPage() and (both) makeExpandedPath().
    static constexpr const char* kRootContainer = "NSFileProviderRootContainerItemIdentifier";
    static constexpr const char* kWorkingSetContainer = "NSFileProviderWorkingSetContainerItemIdentifier";

    // Links `file` under its folder: under the root when its depth is below 1
    // or its parent path is empty, else under the last folder row of
    // `filelist` whose subpath is that parent path (the root when none is).
    // Does nothing without a root. Rows are indexed as they are appended, so
    // a call takes constant time on average; a list rebuilt, cut short or
    // given a new last row is indexed anew, but a row replaced in place
    // before the last one is not seen.
    void findParent(const std::shared_ptr<File>& file);
    void clearList();
    // Rebuilds `filelist`: every node below the root, depth first, a folder
    // before its contents, a closed folder hiding its sub-tree.
    void makeExpandedList();
    // Opens or closes every folder below the root (the root's own flag and
    // the rows stay as they are).
    void setExpanded(bool value);

    // The first node, depth first below the root, whose file number reads
    // `uid`; the root for kRootContainer. Prints one line when found.
    std::shared_ptr<File> findFileWithUID(const std::string& uid);
    // The rows of one folder alone: the folder and its children, closed;
    // every other folder closed too. kRootContainer stands for the root.
    void makeExpandedPage(const std::string& identifier);
    // Like makeExpandedPage(), and opens the folder's ancestors as well (after
    // the rows were built), so the next makeExpandedList() shows the way down
    // to it. Both container identifiers stand for the root.
    void makeExpandedPath(const std::string& identifier);

    // Dumps: every row's dumpout(); the root's dumpout() (nothing without a
    // root); the root as a folder document (empty without a root); the rows
    // as a "<files basepath='…'>" list.
    void dumpout() const;
    void dumpoutRoot() const;
    std::string xml() const;
    std::string list() const;

    std::string basePath;  // the listed folder, as the file manager reported it
    std::shared_ptr<Folder> root;
    std::vector<std::shared_ptr<File>> filelist;

private:
    void attach(const std::shared_ptr<File>& file, const std::shared_ptr<Folder>& folder);
    // The last folder row of `filelist` with this subpath, or null.
    std::shared_ptr<Folder> lastFolderRow(const std::string& subpath);
    void expandRootRows(const char* message);
    // Opens the folder with this file number and appends it and its children
    // to `filelist`; prints a warning and gives null when it is no folder.
    std::shared_ptr<Folder> expandFolderRows(const std::string& identifier);

    // The index behind lastFolderRow(): for the first `indexedRows_` rows of
    // `filelist`, each folder subpath and the position of its last row.
    std::unordered_map<std::string, std::size_t> folderRows_;
    std::size_t indexedRows_ = 0;
    const File* lastIndexedRow_ = nullptr;  // filelist[indexedRows_ - 1] when indexed; never dereferenced
};

}  // namespace zov
