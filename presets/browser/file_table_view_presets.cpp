/*
 * Shows a set of preset files, factory or user, as a table whose rows are a flattened folder tree,
 * and handles opening, exporting and deleting them. initialize() must come first: it makes the
 * table its own delegate and data source and loads the factory set. Loading lists a folder on disk
 * into the tree, prunes it and flattens it into the rows that the table callbacks index. Deleting
 * takes two steps: a commit on a row remembers its path, and deleteFile() acts on that path once
 * the person has agreed. The controller is held weakly, so each use locks it and copes with its
 * being gone.
 */
#include "presets/browser/file_table_view_presets.h"

#include "common/files/folder.h"
#include "common/folders.h"
#include "common/log.h"
#include "platform/ascii.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/writer_temporaries.h"
#include "presets/browser/file_view_controller_presets.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace zov {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::URL;
using namespace platform::ui;

namespace {

// Leaves out of the rows below `folder`, at any depth, every entry named
// like a writer's temporary: a save still in progress, or what a save
// killed on its way left, marked or not (earlier versions left them
// unmarked). None is anyone's preset yet. The listing removes only the
// marked ones a writer abandoned; nothing here touches the disk.
void leaveOutWritersTemporaries(Folder& folder) {
    // Erased before the walk below, so a folder that itself bears such a name goes with all it
    // holds and is not descended into.
    std::erase_if(folder.children, [](const std::shared_ptr<File>& child) {
        return platform::foundation::hasWriterTemporaryName(child->getFileName());
    });
    for (const auto& child : folder.children) {
        // The cast gives null for a plain file, which ends the descent there.
        if (const auto inner = std::dynamic_pointer_cast<Folder>(child)) {
            leaveOutWritersTemporaries(*inner);
        }
    }
}

}  // namespace

FileTableViewPresets::FileTableViewPresets(const CGRect& frame, UITableViewStyle style) : UITableView(frame, style) {}

// ASCII case is ignored, so "Pad.aupreset" and "PAD.AUPRESET" both pass.
bool FileTableViewPresets::hasPresetSuffix(const std::string& path) { return platform::endsWithIgnoringAsciiCase(path, "AUPRESET"); }

// Files of this kind can be selected but not exported: onButtonExport() asks for the preset suffix
// alone.
bool FileTableViewPresets::hasFullStateSuffix(const std::string& path) {
    return platform::endsWithIgnoringAsciiCase(path, "FULLSTATE");
}

// Kept out of the constructor because shared_from_this() needs a shared_ptr that already owns the
// table. Call it once the table is so owned.
void FileTableViewPresets::initialize(const std::shared_ptr<FileViewControllerPresets>& controller) {
    viewController = controller;
    const auto self = std::static_pointer_cast<FileTableViewPresets>(shared_from_this());
    delegate = self;
    dataSource = self;
    loadFactorySet();
}

void FileTableViewPresets::loadFactorySet() { loadSet("Factory", "factory", "loadFactorySet()", "factory"); }

void FileTableViewPresets::loadUserSet() { loadSet("User", "user", "loadUserSet()", "user"); }

// Replaces the rows with those of one set. Each failure returns before `mode` changes, so `mode`
// keeps naming the set on show, which deleteFile() relies on to choose what to reload. `method`
// and `setName` serve the messages only, while `folder` is the name below "Presets/" in the
// documents directory.
void FileTableViewPresets::loadSet(const char* folder, const char* setMode, const char* method,
                                   const char* setName) {
    const std::string prefix = std::string("FileTableViewPresets::") + method + " : ERROR: ";
    const auto documents = FileManager::defaultManager().urls(
        platform::foundation::SearchPathDirectory::documentDirectory,
        platform::foundation::SearchPathDomainMask::userDomainMask);
    if (documents.empty()) {
        debugprint(prefix + "Documents directory is nil.");
        return;
    }
    const URL setFolder = documents.front().appendingPathComponent(std::string("Presets/") + folder);
    // Made where it is missing, so that a set nobody has saved to yet is listed as empty instead
    // of failing.
    if (!ensureDirectoryExists(setFolder)) {
        debugprint(prefix + "The " + setName + " preset directory could not be created.");
        return;
    }
    // Handed over absolute: the enumerator takes a relative path from its
    // own current folder, which every listing moves into the folder listed.
    const std::string path = FileManager::defaultManager().absolutePath(setFolder.path());
    if (!enumerator->enumerate(path)) {
        // The rows are still those of the set on show, and so is the mode.
        debugprint(prefix + "The " + setName + " preset directory could not be listed.");
        if (const auto controller = viewController.lock()) {
            controller->alertSetNotListed(setName, path);
        }
        return;
    }
    mode = setMode;
    // Pruned before the list is made below, since the rows come from the tree as it stands at that
    // moment.
    if (const auto& root = enumerator->fileTree->root) {
        leaveOutWritersTemporaries(*root);
    }
    enumerator->fileTree->makeExpandedList();
    reloadData();
}

bool FileTableViewPresets::ensureDirectoryExists(const URL& url) {
    return zov::ensureDirectoryExists(url, "FileTableViewPresets::ensureDirectoryExists()");
}

// Refers to the tree's own list, which changes with every makeExpandedList(): don't keep an
// element's reference or an index across one.
const std::vector<std::shared_ptr<File>>& FileTableViewPresets::rows() const { return enumerator->fileTree->filelist; }

// Null for a row outside the list: with three rows, 0 to 2 give a node, and -1 or 3 is logged and
// refused. The returned pointer shares ownership, so the node outlives a rebuild of the rows.
std::shared_ptr<File> FileTableViewPresets::nodeAt(int row, const char* method) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows().size()) {
        debugprint(std::string("FileTableViewPresets::") + method + " : Error: The row exceeds the count of items.");
        return nullptr;
    }
    return rows()[static_cast<std::size_t>(row)];
}

int FileTableViewPresets::numberOfSections(UITableView&) { return 1; }

int FileTableViewPresets::tableViewNumberOfRowsInSection(UITableView&, int) { return static_cast<int>(rows().size()); }

// Folders can be put up for deletion as well as files.
bool FileTableViewPresets::tableViewCanEditRowAt(UITableView&, const IndexPath&) { return true; }

void FileTableViewPresets::tableViewCommitForRowAt(UITableView&, UITableViewCellEditingStyle style,
                                                   const IndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::deleteStyle) {
        return;
    }
    // A row that went away in the meantime must not name another file.
    const auto node = nodeAt(indexPath.row, "commitForRowAt");
    if (!node) {
        return;
    }
    if (const auto controller = viewController.lock()) {
        controller->alertFileDelete();
    }
    // Set before the user can answer: the confirmation shows after this
    // returns.
    pendingFile = node->getFilePath();
}

// Decides by the path's text first, then by the disk. With the root "/d/Presets/User",
// "/d/Presets/User/a/b.aupreset" becomes "a/b.aupreset" and goes on to the folder check;
// "/d/Presets/Factory/x" becomes "../Factory/x" and is refused, as is the root itself, which
// becomes ".".
bool FileTableViewPresets::isEntryOfListedSet(const std::string& path) const {
    const auto& tree = *enumerator->fileTree;
    if (!tree.root) {
        return false;
    }
    const fs::path base = tree.root->rootpath;
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(base);
    if (relative.empty() || *relative.begin() == "." || *relative.begin() == "..") {
        return false;
    }
    // Every folder on the way down must be a real folder, not a link, so
    // that the removal stays inside the set.
    fs::path folder = base;
    // Stops short of the last part, which is the entry to remove and may be of any kind: for
    // "a/b.aupreset" only "a" is checked. std::next() is valid on the first pass because an empty
    // `relative` was refused above.
    for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
        folder /= *part;
        std::error_code ec;
        // symlink_status() doesn't follow links, so a link to a folder fails here, as does a part
        // that can't be read.
        if (!fs::is_directory(fs::symlink_status(folder, ec))) {
            return false;
        }
    }
    return true;
}

// Second step of a deletion, working on the path the commit left in `pendingFile`.
void FileTableViewPresets::deleteFile() {
    const std::string prefix = "FileTableViewPresets::deleteFile() : ";
    debugprint(prefix + "The file '" + pendingFile + "' is asked to be removed.");
    auto& manager = FileManager::defaultManager();
    if (!manager.fileExists(pendingFile)) {
        debugprint(prefix + "ERROR: The file for deletion (" + pendingFile + ") does not exist.");
        return;
    }
    // Tested against the set listed now, not the one listed when the row was committed: if the
    // other set was loaded in between, the removal is refused.
    if (!isEntryOfListedSet(pendingFile)) {
        debugprint(prefix + "ERROR: The file '" + pendingFile + "' is not an entry of the listed preset set.");
    } else if (Error error; manager.removeItem(URL::fileURL(pendingFile), &error)) {
        debugprint(prefix + "The file was removed.");
        // Reads the same set again from disk, so the rows no longer show the removed entry.
        if (mode == "user") {
            loadUserSet();
        } else {
            loadFactorySet();
        }
    } else {
        // `error` was declared in the condition above and is still in scope in this branch.
        debugprint(prefix + "ERROR: " + error.localizedDescription);
        // The row stays; without this the person would not know why.
        if (const auto controller = viewController.lock()) {
            controller->alertFileNotDeleted(error.localizedDescription);
        }
    }
    pendingFile.clear();
}

bool FileTableViewPresets::tableViewShouldHighlightRowAt(UITableView&, const IndexPath&) { return true; }

void FileTableViewPresets::tableViewDidHighlightRowAt(UITableView&, const IndexPath&) {}

void FileTableViewPresets::tableViewDidUnhighlightRowAt(UITableView&, const IndexPath&) {}

void FileTableViewPresets::tableViewDidDeselectRowAt(UITableView&, const IndexPath&) {}

bool FileTableViewPresets::tableViewCanFocusRowAt(UITableView&, const IndexPath&) { return true; }

void FileTableViewPresets::tableViewDidSelectRowAt(UITableView& tableView, const IndexPath& indexPath) {
    const int row = indexPath.row;
    debugprint("row: " + std::to_string(row));
    debugprint("count: " + std::to_string(rows().size()));
    const auto node = nodeAt(row, "didSelectRowAt");
    if (!node) {
        return;
    }
    // A folder opens or closes in place and the table stays up; only a supported file goes on to
    // the delegate and closes it.
    if (std::dynamic_pointer_cast<Folder>(node)) {
        // Only this folder: the ones inside keep their own flags.
        node->_expanded = !node->_expanded;
        // The flag alone changes no row: the list has to be made again, and the table told, before
        // the folder's contents appear or vanish.
        enumerator->fileTree->makeExpandedList();
        debugprint("new count: " + std::to_string(rows().size()));
        tableView.reloadData();
        return;
    }
    debugprint(std::to_string(row));
    currentFile = node->getFilePath();
    if (!FileManager::defaultManager().fileExists(currentFile)) {
        debugprint("FileTableViewPresets::didSelectRowAt : ERROR: The file '" + currentFile + "' does not exist.");
        return;
    }
    if (!hasPresetSuffix(currentFile) && !hasFullStateSuffix(currentFile)) {
        debugprint("FileTableViewPresets::didSelectRowAt : WARNING: The file format is not supported.");
        return;
    }
    const auto controller = viewController.lock();
    if (!controller) {
        return;
    }
    // The delegate hears of the file before the table closes; without a delegate it closes all the
    // same.
    if (controller->delegate) {
        controller->delegate->onPresetFileSelect(row, currentFile);
    }
    controller->onCloseButton(controller->closeButton.get());
}

void FileTableViewPresets::onButtonExport(UIControl& sender) {
    debugprint(std::to_string(sender.tag));
    // The button's tag is taken as its row's index, so it has to match the rows as they are now.
    const auto node = nodeAt(sender.tag, "onButtonExport");
    if (!node) {
        return;
    }
    currentFile = node->getFilePath();
    if (!hasPresetSuffix(currentFile)) {
        return;
    }
    const auto controller = viewController.lock();
    if (!controller) {
        return;
    }
    const auto self = std::static_pointer_cast<FileTableViewPresets>(shared_from_this());
    // The closure owns both the table and the controller, keeping them alive until the dismissal
    // has finished. It reads `currentFile` when it runs, not when it is made.
    controller->dismiss(true, [self, controller] {
        if (controller->delegate) {
            controller->delegate->onPresetFileExport(self->currentFile);
        }
    });
}

}  // namespace zov
