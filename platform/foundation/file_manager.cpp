#include "platform/foundation/file_manager.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/item_copy.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/superusers_folders.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

std::mutex& containerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& containerOverride() {
    static std::optional<std::string> value;
    return value;
}

void report(Error* error, const std::error_code& code) {
    if (error != nullptr) {
        *error = Error::fromErrorCode(code);
    }
}

// The process's working folder, or "/" when it cannot be read.
std::string processWorkingDirectory() {
    std::error_code ec;
    const fs::path path = fs::current_path(ec);
    return ec ? std::string("/") : path.string();
}

// rename(2) cannot cross file systems, so there a move copies and then
// removes. The copy is made in a staging folder beside the destination (a
// writer's temporary, so that one a killed process left is removed later)
// and moved into place once whole, never over something that appeared at
// the destination meanwhile, so no half copy ever stands there. A file
// whose source cannot be removed after all has its copy removed again:
// nothing has moved. A folder's copy stays, as its source may already be
// partly gone.
void moveAcrossFileSystems(const fs::path& from, const fs::path& to, std::error_code& ec) {
    Error failure;
    const auto staging = StagingFolder::create(to.parent_path().string(), &failure);
    if (!staging) {
        ec.assign(failure.code, std::generic_category());
        return;
    }
    const fs::path copy = fs::path(staging->path()) / to.filename();
    const bool isFolder = fs::is_directory(fs::symlink_status(from, ec));
    if (!ec) {
        copyItemTree(from, copy, ec);
    }
    struct stat copied {};
    if (!ec && ::lstat(copy.c_str(), &copied) != 0) {
        ec.assign(errno, std::generic_category());
    }
    if (!ec && !moveCopyIntoPlace(copy.string(), to.string(), &failure)) {
        ec.assign(failure.code, std::generic_category());
    }
    if (ec) {
        return;
    }
    fs::remove_all(from, ec);
    if (ec && !isFolder) {
        // The copy, unless another item stands at its name by now.
        removeIfStill(to.string(), copied);
    }
}

}  // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

// The folder is built in place rather than assigned: g++ 12 at -O2 takes
// the assignment of "/" to a string for an overlapping copy (a false
// -Wrestrict, fixed in g++ 13).
FileManager::FileManager() : currentDirectory_(processWorkingDirectory()) {}

std::string FileManager::absolutePath(const std::string& path) const {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::lock_guard lock(mutex_);
    return (fs::path(currentDirectory_) / path).lexically_normal().string();
}

std::string FileManager::currentDirectoryPath() const {
    std::lock_guard lock(mutex_);
    return currentDirectory_;
}

bool FileManager::changeCurrentDirectoryPath(const std::string& path) {
    const std::string target = absolutePath(path);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    currentDirectory_ = fs::path(target).lexically_normal().string();
    if (currentDirectory_.size() > 1 && currentDirectory_.back() == '/') {
        currentDirectory_.pop_back();
    }
    return true;
}

bool FileManager::fileExists(const std::string& path) const {
    bool isDirectory = false;
    return fileExists(path, isDirectory);
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const {
    std::error_code ec;
    const auto status = fs::status(absolutePath(path), ec);
    if (ec || !fs::exists(status)) {
        // A dangling link still stands at the path.
        const auto linkStatus = fs::symlink_status(absolutePath(path), ec);
        isDirectory = false;
        return !ec && fs::is_symlink(linkStatus);
    }
    isDirectory = fs::is_directory(status);
    return true;
}

bool FileManager::createDirectory(const URL& url, bool withIntermediateDirectories, Error* error) {
    const std::string path = absolutePath(url.path());
    // Each folder made has its entry put on the disk in the folder above
    // it: what is written into them once they are made lasts with them. And
    // each is given to the owner of the folder it is made in, where that is
    // a person's (see made_for_folder_owner.h).
    if (withIntermediateDirectories) {
        if (!makeFolders(path)) {
            report(error, std::error_code(errno, std::generic_category()));
            return false;
        }
        return true;
    }
    std::string named = path;
    while (named.size() > 1 && named.back() == '/') {
        named.pop_back();
    }
    const FileDescriptor made = makeFolder(named, 0777);
    if (!made.isOpen()) {
        report(error, std::error_code(errno, std::generic_category()));
        return false;
    }
    syncFolder(folderOf(named));
    return true;
}

bool FileManager::removeItem(const URL& url, Error* error) {
    FileManagerDelegate* const asked = delegate();
    if (asked != nullptr && !asked->shouldRemoveItemAt(*this, url)) {
        return true;
    }
    std::error_code ec;
    const fs::path path = absolutePath(url.path());
    if (!fs::exists(fs::symlink_status(path, ec))) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        fs::remove_all(path, ec);
    }
    if (!ec) {
        // Said done once the name is gone from the disk too: else a power
        // cut seconds later brings the item back.
        syncFolder((path.has_filename() ? path : path.parent_path()).parent_path().string());
        return true;
    }
    const Error failure = Error::fromErrorCode(ec);
    if (asked != nullptr && asked->shouldProceedAfterErrorRemovingItemAt(*this, failure, url)) {
        return true;
    }
    report(error, ec);
    return false;
}

bool FileManager::copyItem(const URL& source, const URL& destination, Error* error) {
    FileManagerDelegate* const asked = delegate();
    if (asked != nullptr && !asked->shouldCopyItemAt(*this, source, destination)) {
        return true;
    }
    std::error_code ec;
    const fs::path to = absolutePath(destination.path());
    if (fs::exists(fs::symlink_status(to, ec))) {
        ec = std::make_error_code(std::errc::file_exists);
    } else {
        copyItemTree(absolutePath(source.path()), to, ec);
    }
    if (!ec) {
        return true;
    }
    const Error failure = Error::fromErrorCode(ec);
    if (asked != nullptr &&
        asked->shouldProceedAfterErrorCopyingItemAt(*this, failure, source, destination)) {
        return true;
    }
    report(error, ec);
    return false;
}

// Fails when the destination exists. Across file systems it copies and
// then removes the source.
bool FileManager::moveItem(const URL& source, const URL& destination, Error* error) {
    FileManagerDelegate* const asked = delegate();
    if (asked != nullptr && !asked->shouldMoveItemAt(*this, source, destination)) {
        return true;
    }
    std::error_code ec;
    const fs::path to = absolutePath(destination.path());
    const fs::path from = absolutePath(source.path());
    // Never over what appeared at the destination after it was looked at;
    // what moves into a person's folder is theirs (see
    // made_for_folder_owner.h).
    Error renameFailure;
    if (moveGivingToFolderOwner(from.string(), to.string(), &renameFailure)) {
        // Said done once its new name is on the disk.
        syncFolder(folderOf(to.string()));
    } else {
        ec.assign(renameFailure.code, std::generic_category());
        if (ec == std::errc::cross_device_link) {
            ec.clear();
            if (fs::exists(fs::symlink_status(to, ec))) {
                ec = std::make_error_code(std::errc::file_exists);
            } else {
                moveAcrossFileSystems(from, to, ec);
            }
        }
    }
    if (!ec) {
        return true;
    }
    const Error failure = Error::fromErrorCode(ec);
    if (asked != nullptr &&
        asked->shouldProceedAfterErrorMovingItemAt(*this, failure, source, destination)) {
        return true;
    }
    report(error, ec);
    return false;
}

bool FileManager::replaceItem(const URL& original, const URL& replacement, Error* error) {
    const std::string to = absolutePath(original.path());
    if (!renameOverOwnName(absolutePath(replacement.path()), to, error)) {
        return false;
    }
    // Said done once the new name is on the disk.
    syncFolder(folderOf(to));
    return true;
}

bool FileManager::isReadableFile(const std::string& path) const {
    return ::access(absolutePath(path).c_str(), R_OK) == 0;
}

bool FileManager::isWritableFile(const std::string& path) const {
    return ::access(absolutePath(path).c_str(), W_OK) == 0;
}

bool FileManager::isExecutableFile(const std::string& path) const {
    return ::access(absolutePath(path).c_str(), X_OK) == 0;
}

bool FileManager::isDeletableFile(const std::string& path) const {
    const fs::path item = fs::path(absolutePath(path)).lexically_normal();
    struct stat itemStat {};
    if (::lstat(item.c_str(), &itemStat) != 0) {
        return false;
    }
    fs::path folder = item.parent_path();
    if (item.filename().empty()) {
        folder = item.parent_path().parent_path();  // "/a/b/" names b
    }
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        return false;
    }
    if ((folderStat.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t caller = ::geteuid();
    return caller == 0 || caller == itemStat.st_uid || caller == folderStat.st_uid;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const std::string& path,
                                                            Error* error) const {
    struct statx info {};
    if (::statx(AT_FDCWD, absolutePath(path).c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        report(error, std::error_code(errno, std::generic_category()));
        return std::nullopt;
    }
    const auto date = [](const struct statx_timestamp& stamp) {
        return platform::dateFromUnixTime(stamp.tv_sec, stamp.tv_nsec);
    };
    const char* type = FileTypeUnknown;
    switch (info.stx_mode & S_IFMT) {
        case S_IFREG: type = FileTypeRegular; break;
        case S_IFDIR: type = FileTypeDirectory; break;
        case S_IFLNK: type = FileTypeSymbolicLink; break;
        case S_IFSOCK: type = FileTypeSocket; break;
        case S_IFCHR: type = FileTypeCharacterSpecial; break;
        case S_IFBLK: type = FileTypeBlockSpecial; break;
        default: break;
    }
    FileAttributes attributes;
    attributes[FileAttributeKey::type] = std::string(type);
    // Sizes and inode numbers fit a signed 64-bit integer on every file
    // system Linux knows; the conversion is modular should one not.
    attributes[FileAttributeKey::size] = static_cast<std::int64_t>(info.stx_size);
    attributes[FileAttributeKey::modificationDate] = date(info.stx_mtime);
    if ((info.stx_mask & STATX_BTIME) != 0) {
        attributes[FileAttributeKey::creationDate] = date(info.stx_btime);
    }
    attributes[FileAttributeKey::referenceCount] = static_cast<std::int64_t>(info.stx_nlink);
    attributes[FileAttributeKey::systemNumber] =
        static_cast<std::int64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    attributes[FileAttributeKey::systemFileNumber] = static_cast<std::int64_t>(info.stx_ino);
    attributes[FileAttributeKey::posixPermissions] = static_cast<std::int64_t>(info.stx_mode & 07777);
    attributes[FileAttributeKey::ownerAccountID] = static_cast<std::int64_t>(info.stx_uid);
    attributes[FileAttributeKey::groupOwnerAccountID] = static_cast<std::int64_t>(info.stx_gid);

    char buffer[4096];
    struct passwd user {};
    struct passwd* foundUser = nullptr;
    if (::getpwuid_r(info.stx_uid, &user, buffer, sizeof buffer, &foundUser) == 0 && foundUser) {
        attributes[FileAttributeKey::ownerAccountName] = std::string(foundUser->pw_name);
    }
    struct group group {};
    struct group* foundGroup = nullptr;
    if (::getgrgid_r(info.stx_gid, &group, buffer, sizeof buffer, &foundGroup) == 0 && foundGroup) {
        attributes[FileAttributeKey::groupOwnerAccountName] = std::string(foundGroup->gr_name);
    }
    return attributes;
}

std::unique_ptr<DirectoryEnumerator> FileManager::enumerator(const std::string& path) const {
    const std::string root = absolutePath(path);
    std::error_code ec;
    if (!fs::is_directory(root, ec) || ::access(root.c_str(), R_OK | X_OK) != 0) {
        return nullptr;
    }
    return std::make_unique<DirectoryEnumerator>(root, attributesOfItem(root));
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path,
                                                                         Error* error) const {
    std::error_code ec;
    fs::directory_iterator it(absolutePath(path), ec);
    if (ec) {
        report(error, ec);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        report(error, ec);
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

void FileManager::setContainerHome(std::optional<std::string> path) {
    std::lock_guard lock(containerMutex());
    containerOverride() = std::move(path);
}

namespace {

// The container folder, as containerHome() finds it.
std::string findContainerHome() {
    {
        std::lock_guard lock(containerMutex());
        if (containerOverride()) {
            return *containerOverride();
        }
    }
    if (const char* home = std::getenv("ZOV_CONTAINER_HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/ZovChorus";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share/ZovChorus";
    }
    return {};
}

}  // namespace

std::string FileManager::containerHome() {
    std::string home = findContainerHome();
    // Every use of the person's data passes here first: what an earlier
    // version run as root left there closed to them is said at the first.
    sayOnceOfTheSuperusersFolders(home);
    return home;
}

URL FileManager::temporaryDirectory() const {
    struct stat folder {};
    if (const char* tmp = std::getenv("TMPDIR");
        tmp != nullptr && *tmp == '/' && ::stat(tmp, &folder) == 0 && S_ISDIR(folder.st_mode)) {
        return URL::fileURL(tmp);
    }
    return URL::fileURL("/tmp");
}

std::optional<std::vector<std::string>> FileManager::subpaths(const std::string& path) const {
    return subpathsOfDirectory(path);
}

std::optional<std::vector<std::string>> FileManager::subpathsOfDirectory(const std::string& path,
                                                                         Error* error) const {
    auto walk = enumerator(path);
    if (walk == nullptr) {
        std::error_code ec;
        report(error, fs::is_directory(absolutePath(path), ec)
                          ? std::make_error_code(std::errc::permission_denied)
                          : std::make_error_code(fs::exists(absolutePath(path), ec)
                                                     ? std::errc::not_a_directory
                                                     : std::errc::no_such_file_or_directory));
        return std::nullopt;
    }
    std::vector<std::string> paths;
    while (auto entry = walk->nextObject()) {
        paths.push_back(std::move(*entry));
    }
    return paths;
}

std::optional<URL> FileManager::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) const {
    const std::string home = containerHome();
    if (!isSinglePathComponent(groupIdentifier) || home.empty()) {
        return std::nullopt;
    }
    const fs::path folder = fs::path(home) / "Group Containers" / groupIdentifier;
    if (!makeFolders(folder.string())) {
        return std::nullopt;
    }
    return URL::fileURL(folder.string());
}

}  // namespace platform::foundation
