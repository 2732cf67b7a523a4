#pragma once

#include "platform/foundation/directory_enumerator.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_attributes.h"
#include "platform/foundation/file_manager_delegate.h"
#include "platform/foundation/url.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// The platform's well-known folders, by their platform numbers.
enum class SearchPathDirectory : unsigned {
    applicationDirectory = 1,
    demoApplicationDirectory = 2,
    developerApplicationDirectory = 3,
    adminApplicationDirectory = 4,
    libraryDirectory = 5,
    developerDirectory = 6,
    userDirectory = 7,
    documentationDirectory = 8,
    documentDirectory = 9,
    coreServiceDirectory = 10,
    autosavedInformationDirectory = 11,
    desktopDirectory = 12,
    cachesDirectory = 13,
    applicationSupportDirectory = 14,
    downloadsDirectory = 15,
    inputMethodsDirectory = 16,
    moviesDirectory = 17,
    musicDirectory = 18,
    picturesDirectory = 19,
    printerDescriptionDirectory = 20,
    sharedPublicDirectory = 21,
    preferencePanesDirectory = 22,
    itemReplacementDirectory = 99,
    allApplicationsDirectory = 100,
    allLibrariesDirectory = 101,
};

// Where to look for them: bits that can be combined.
enum class SearchPathDomainMask : unsigned {
    userDomainMask = 1,     // the container folder (see FileManager)
    localDomainMask = 2,    // this machine: /usr/local
    networkDomainMask = 4,  // none on this platform
    systemDomainMask = 8,   // the system: /usr
    allDomainsMask = 0x0ffff,
};

// File-system services over std::filesystem.
//
// The manager keeps a current folder of its own, against which relative paths
// are resolved; changing it never changes the process's working folder, which
// other threads and libraries rely on.
//
// The per-user folders (documents, library, caches) live under one container
// folder, as a sandboxed application's do: $ZOV_CONTAINER_HOME when set,
// else $XDG_DATA_HOME/ZovChorus, else ~/.local/share/ZovChorus.
class FileManager {
public:
    static FileManager& defaultManager();

    FileManager();

    // Anything at all at the path: file, folder, or a link to either.
    bool fileExists(const std::string& path) const;
    bool fileExists(const std::string& path, bool& isDirectory) const;

    // Creates the folder (and, when asked, its missing parents). Fails when
    // something already stands at the path unless `withIntermediateDirectories`
    // is set and that something is a folder. Each folder made has its entry
    // on the disk when this returns, and is the person's where it is made in
    // a person's folder (see made_for_folder_owner.h).
    bool createDirectory(const URL& url, bool withIntermediateDirectories, Error* error = nullptr);

    // The delegate asked before removals, copies and moves (see
    // FileManagerDelegate); none by default. Not owned: it must outlive its
    // place here or be reset first.
    void setDelegate(FileManagerDelegate* delegate) { delegate_.store(delegate); }
    FileManagerDelegate* delegate() const { return delegate_.load(); }

    // Removes a file, or a folder with everything in it; links are removed,
    // never followed. The removal is on the disk when it is done.
    bool removeItem(const URL& url, Error* error = nullptr);
    // Copies a file or a folder tree as cp does (see copyItemTree); fails
    // when the destination exists. The copy is on the disk when it is done.
    bool copyItem(const URL& source, const URL& destination, Error* error = nullptr);
    // Moves a file or a folder tree, never over what stands at the
    // destination; the new name is on the disk when it is done, and so is
    // the copy that a move to another file system makes. What this process
    // moves into a person's folder is theirs, as what it makes there is (see
    // made_for_folder_owner.h); where it cannot be given, it is moved back.
    bool moveItem(const URL& source, const URL& destination, Error* error = nullptr);
    // Puts `replacement` in the place of `original` in one step (a rename
    // over it), whether or not `original` exists, but never over a file of
    // another name that the file system takes the name for, nor over one
    // that this process may not write (see renameOverOwnName); both must
    // lie on one file system, best in one folder. The new name is on the
    // disk when it is done (the replacement's bytes are its maker's to sync).
    bool replaceItem(const URL& original, const URL& replacement, Error* error = nullptr);

    // Names of the entries of a folder, sorted; nullopt when it cannot be read.
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path,
                                                                Error* error = nullptr) const;

    // Access tests for the calling process (access(2)); false when nothing
    // stands at the path. An item is deletable when its folder may be
    // written and searched, and, in a folder with the sticky bit, when the
    // caller owns the item or the folder (or is the superuser).
    bool isReadableFile(const std::string& path) const;
    bool isWritableFile(const std::string& path) const;
    bool isExecutableFile(const std::string& path) const;
    bool isDeletableFile(const std::string& path) const;

    // The item's attributes, the item itself when it is a link (see
    // FileAttributeKey for what is reported); nullopt when it cannot be read.
    std::optional<FileAttributes> attributesOfItem(const std::string& path,
                                                   Error* error = nullptr) const;

    // A walk over everything below a folder; nullptr when the path is no
    // folder that can be read.
    std::unique_ptr<DirectoryEnumerator> enumerator(const std::string& path) const;

    std::string currentDirectoryPath() const;
    bool changeCurrentDirectoryPath(const std::string& path);
    // The path made absolute against the manager's current folder.
    std::string absolutePath(const std::string& path) const;

    // The folders of that kind in the domains of `domains`, user domain
    // first, then local and system. Whether they exist is not checked. User
    // folders keep the platform's layout below the container folder
    // (Documents, Library, Library/Caches, Desktop, Downloads, …); the system
    // domains offer the applications, library and documentation folders of
    // /usr/local and /usr. Kinds without a folder here (users' homes outside
    // the local domain, core services, printer descriptions outside the
    // system domain, item replacement) give none.
    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domains) const;

    // The folder for temporary files: $TMPDIR where it is the absolute path
    // of a folder, else /tmp (a TMPDIR that is missing, a file or relative
    // is passed over, as the system's own tools pass it over). The one place
    // the product finds it; never throws.
    URL temporaryDirectory() const;

    // Every path below a folder, relative to it, in the order of a deep walk
    // (see DirectoryEnumerator); nullopt when the path is no readable folder.
    std::optional<std::vector<std::string>> subpaths(const std::string& path) const;
    // The same, with the reason when it fails.
    std::optional<std::vector<std::string>> subpathsOfDirectory(const std::string& path,
                                                                Error* error = nullptr) const;

    // The shared container of an application group: a folder, created when
    // missing, that every executable of the group reaches under the same
    // identifier ("Group Containers/<identifier>" in the container folder).
    // nullopt for an identifier that is not a single path component, or when
    // the folder cannot be made.
    std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(
        const std::string& groupIdentifier) const;

    // The container folder under which the per-user folders lie; tests point
    // it at a temporary folder. nullopt returns to the default.
    static void setContainerHome(std::optional<std::string> path);
    static std::string containerHome();

private:
    mutable std::mutex mutex_;
    std::string currentDirectory_;
    std::atomic<FileManagerDelegate*> delegate_{nullptr};
};

}  // namespace platform::foundation
