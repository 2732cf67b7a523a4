/*
 * Walks a folder once and builds a tree of nodes from it, passing over archive leftovers,
 * AppleDouble files and writers' temporaries. enumerate() enters the folder and opens the walk
 * before createRootNode() replaces the root, and then has createChildNode() add a node for each
 * entry that remains. The tree's filelist is the hand-over between them: a new node is put at its
 * back, where enumerate() picks it up to set its depth. The process-wide instance sits in a slot
 * behind a mutex that guards the slot alone, not a listing under way.
 */
#include "common/files/file_enumerator.h"

#include "common/files/archive_leftovers.h"
#include "platform/foundation/apple_double.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zov {

using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::URL;

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<FileEnumerator>& sharedSlot() {
    static std::shared_ptr<FileEnumerator> slot;
    return slot;
}

}  // namespace

std::shared_ptr<FileEnumerator> FileEnumerator::shared() {
    std::lock_guard lock(sharedMutex());
    // Test and creation happen under one lock, so two threads cannot each make an enumerator. The
    // constructor runs with the lock held and must not come back to shared(), since the mutex is
    // not recursive.
    if (sharedSlot() == nullptr) {
        sharedSlot() = std::make_shared<FileEnumerator>();
    }
    return sharedSlot();
}

void FileEnumerator::setShared(std::shared_ptr<FileEnumerator> enumerator) {
    std::lock_guard lock(sharedMutex());
    // A null pointer empties the slot, and the next shared() makes a new enumerator. Callers that
    // still hold the earlier one keep it alive.
    sharedSlot() = std::move(enumerator);
}

FileEnumerator::FileEnumerator()
    : defaultFileManager(&FileManager::defaultManager()),
      fileManager(std::make_shared<FileManager>()),
      fileTree(std::make_shared<FileTree>()) {
    // The file manager is handed the bare address of this object, which is why the destructor
    // takes it back.
    fileManager->setDelegate(this);
}

FileEnumerator::~FileEnumerator() {
    // Someone else may still hold the file manager.
    if (fileManager != nullptr && fileManager->delegate() == this) {
        fileManager->setDelegate(nullptr);
    }
}

bool FileEnumerator::enumerate(const std::string& path) {
    // Resolved once, before the current folder moves: every later step then
    // means the same folder.
    const std::string folder = fileManager->absolutePath(path);
    if (!fileManager->changeCurrentDirectoryPath(folder)) {
        platform::printLine("Error: Could not set current path '" + path + "' for the file manager.");
        return false;
    }
    auto walk = fileManager->enumerator(folder);
    if (walk == nullptr) {
        // The file manager's current folder has already moved at this point; it is the tree that
        // stays as it was.
        platform::printLine("Error: Could not enumerate the folder '" + path + "'.");
        return false;
    }
    // A root that cannot be made leaves the earlier tree whole.
    if (!createRootNode(folder)) {
        return false;
    }
    fileTree->basePath = fileManager->currentDirectoryPath();
    if (walk->directoryAttributes()) {
        // The attributes the walk read for the folder take the place of those from
        // createRootNode(); the root's `uid` keeps the number read there.
        fileTree->root->attributes = *walk->directoryAttributes();
    }

    while (true) {
        const auto entry = walk->nextObject();
        if (!entry) {
            // This is the loop's one way out, so the line also appears at the end of every walk
            // that went well.
            platform::printLine("WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.");
            break;
        }
        // What other systems leave behind is no one's preset: it gets no
        // row, and goes when it is the person's own.
        Error error;
        if (const auto leftover = tidyLeftover(folder, *entry, error); leftover != Leftover::none) {
            // Called for a leftover that stays as well: entries from inside it would otherwise
            // come up next, with no folder node to hang under.
            walk->skipDescendants();
            if (leftover == Leftover::failed) {
                platform::printLine(error.localizedDescription);
            }
            continue;
        }
        // What a Mac keeps beside a file on a disk that cannot hold its
        // extra data ("._Warm.aupreset" beside "Warm.aupreset" on a FAT
        // stick) is no preset either; it stays, for the Mac to find again.
        if (platform::foundation::isAppleDoubleFile(folder + "/" + *entry)) {
            continue;
        }
        // A file still being written, or one its writer left when it was
        // killed, is no one's file yet.
        if (platform::foundation::isWriterTemporary(folder + "/" + *entry)) {
            walk->skipDescendants();
            platform::foundation::removeIfAbandoned(folder + "/" + *entry);
            continue;
        }
        createChildNode(*entry, folder);
        // Relies on createChildNode() having appended its node last; an override has to do the
        // same.
        const auto& node = fileTree->filelist.back();
        // The walk counts the folder's direct entries as 1, a node counts them as 0. "a/b" is at
        // level 2, giving 1, which is also what setSubpath() finds from its two components. If
        // they differ, the walk's figure wins.
        const std::int64_t level = walk->level() - 1;
        if (node->_indent != level) {
            platform::printLine("WARNUNG: Die Verschachtelungstiefe unterscheidet sich! ( indent: " +
                                std::to_string(node->_indent) + " / level: " +
                                std::to_string(level) + " )");
        }
        node->_indent = level;
    }
    // The list was needed during the walk; the nodes live on through the tree's links, and callers
    // find it empty for the rows.
    fileTree->filelist.clear();
    fileTree->filelist.shrink_to_fit();
    return true;
}

bool FileEnumerator::createRootNode(const std::string& path) {
    bool isDirectory = false;
    const bool exists = fileManager->fileExists(path, isDirectory);
    if (!isDirectory) {
#ifndef NDEBUG
        std::fputs("Root muss ein Ordner sein.\n", stderr);
        std::abort();
#else
        platform::printLine("Root muss ein Ordner sein.");
        return false;
#endif
    }
    auto root = std::make_shared<Folder>();
    root->_indent = 0;
    root->_expanded = true;
    root->parent.reset();
    root->rootpath = path;
    root->exists = exists;
    root->isDirectory = isDirectory;
    root->isReadeble = fileManager->isReadableFile(path);
    root->isWritable = fileManager->isWritableFile(path);
    root->isExecutable = fileManager->isExecutableFile(path);
    root->isDeleteble = fileManager->isDeletableFile(path);
    Error error;
    auto attributes = fileManager->attributesOfItem(path, &error);
    if (!attributes) {
        platform::printLine(error.localizedDescription);
        return false;
    }
    root->attributes = std::move(*attributes);
    // Read from the attributes, so it must come after they are stored.
    root->uid = root->getSystemFileNumber();
    fileTree->root = std::move(root);
    return true;
}

void FileEnumerator::createChildNode(const std::string& subpath, const std::string& path) {
    const std::string full = path + "/" + subpath;
    bool isDirectory = false;
    const bool exists = fileManager->fileExists(full, isDirectory);
    std::shared_ptr<File> node =
        isDirectory ? std::shared_ptr<File>(std::make_shared<Folder>()) : std::make_shared<File>();
    node->exists = exists;
    node->isDirectory = isDirectory;
    node->rootpath = path;
    node->setSubpath(subpath);
    // At this point the node has its path and kind but no attributes or `uid`, so finding the
    // parent cannot rest on those.
    fileTree->findParent(node);
    node->isReadeble = fileManager->isReadableFile(full);
    node->isWritable = fileManager->isWritableFile(full);
    node->isExecutable = fileManager->isExecutableFile(full);
    node->isDeleteble = fileManager->isDeletableFile(full);
    Error error;
    if (auto attributes = fileManager->attributesOfItem(full, &error)) {
        node->attributes = std::move(*attributes);
    } else {
        // Unlike the root, an entry whose attributes cannot be read keeps its node: the dictionary
        // stays empty and `uid` becomes -1.
        platform::printLine(error.debugDescription());
    }
    node->uid = node->getSystemFileNumber();
    fileTree->filelist.push_back(std::move(node));
}

}  // namespace zov
