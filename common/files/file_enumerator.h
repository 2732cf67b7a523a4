#pragma once

#include "common/files/file_tree.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/file_manager_delegate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zov {

// Lists one folder of the file system into a FileTree: a root Folder for the
// folder itself and a node for every entry below it, at any depth.
//
// Listing tidies up after archivers and file browsers of other systems: a
// ".DS_Store" file and a "__MACOSX" folder of archive leftovers get no node,
// and are removed from the disk when they are the person's own (see
// archive_leftovers.h); an entry of either name that is something else (a
// link, a folder holding anything more) is listed as any other. The file a
// Mac keeps beside another ("._Warm.aupreset", see apple_double.h) gets no
// node either, and stays as it is. A writer's temporary (a file being
// written beside its destination, see writer_temporaries.h) gets no node,
// and is removed when its writer has left it. Nothing else is ever removed,
// and symbolic links are listed but never followed.
//
// It is the delegate of its own file manager and keeps the delegate's default
// answers: every removal, copy, link and move made through it goes ahead,
// and it stops at the first error.
//
// One listing at a time, on one thread (the main thread in this system); it
// prints its lines straight to the line sink on that thread.
class FileEnumerator : public platform::foundation::FileManagerDelegate {
public:
    // The process's enumerator, made on first use (safe from any thread);
    // the preset browser lists its folders through it.
    static std::shared_ptr<FileEnumerator> shared();
    static void setShared(std::shared_ptr<FileEnumerator> enumerator);

    FileEnumerator();
    ~FileEnumerator() override;
    FileEnumerator(const FileEnumerator&) = delete;
    FileEnumerator& operator=(const FileEnumerator&) = delete;

    // Rebuilds `fileTree` from the folder at `path`: `basePath` and a new
    // expanded `root` holding the whole sub-tree, folders closed, and an
    // empty `filelist` for the caller's makeExpandedList(). The folder
    // becomes the file manager's current folder (never the process's).
    //
    // Hand it absolute paths: a relative one is taken from the file
    // manager's current folder, which is wherever the last listing was.
    //
    // False when the folder cannot be entered, walked or read: the tree
    // stays as it was, after one printed line.
    bool enumerate(const std::string& path);

    // Diagnostics: print, line by line on the calling thread, where the
    // system's files are. testFileManager() reports the temporary and
    // current folders, the main bundle's folders and identity, three
    // listings and an examination of every item of its resource folder, its
    // PNG files and the table of system folders, and lists that resource
    // folder into `fileTree` on the way (with everything enumerate() does).
    void testFileManager();
    // The facts about `path`/`item`: names, existence, access and attributes.
    void examineFile(const std::string& item, const std::string& path);
    // Decimal text with a "0" in front of numbers below 10: 7 → "07",
    // -3 → "0-3", 12 → "12".
    static std::string formatNumber(std::int64_t number);

    // Fetches `url` into "download.zip" in the application group's
    // container, starting one second later on the main queue; the outcome is
    // only printed. Only a 2xx answer replaces the file, and atomically; any
    // other answer or failure leaves an older file as it was.
    void downloadFile(const platform::foundation::URL& url);

    platform::foundation::FileManager* defaultFileManager;  // the process's, not owned
    std::shared_ptr<platform::foundation::FileManager> fileManager;  // its own, delegate: this
    std::shared_ptr<FileTree> fileTree;

protected:
    // Steps of a listing.
    //
    // Makes the root Folder for `path` and installs it as the tree's root;
    // false (after a printed line) when its attributes cannot be read. A path
    // that is no folder is a programming error: debug builds stop with
    // "Root muss ein Ordner sein.", others print that line and give false.
    virtual bool createRootNode(const std::string& path);
    // Makes the node for `path`/`subpath`, links it under its folder and
    // appends it to the tree's `filelist`.
    virtual void createChildNode(const std::string& subpath, const std::string& path);
};

}  // namespace zov
