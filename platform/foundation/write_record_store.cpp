#include "platform/foundation/write_record_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

constexpr std::string_view kStoreBelowStateFolder = "ZovChorus/write records";

// As many records of the store as are taken at one look: far more than
// the writers killed outright ever leave.
constexpr std::size_t kMostEntriesRead = 4096;

Error notOwn(const std::string& path, const char* what) {
    return {"NSPOSIXErrorDomain", EPERM, "The folder '" + path + "' " + what};
}

// Makes each missing folder of `path` (from the root) with the bits 0700,
// as the folder for state is made, but only in a folder of the effective
// user's own: root run with a person's HOME (sudo -E) would leave the
// person folders of root's in their home, which they could not write. False,
// with `why` set, where one could not be made.
bool makeStoreFolders(const std::string& path, Error* why) {
    std::string above = "/";
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat found {};
        if (::lstat(folder.c_str(), &found) != 0) {
            struct stat parent {};
            if (errno != ENOENT || ::stat(above.c_str(), &parent) != 0) {
                return failWith(why, errno);
            }
            if (parent.st_uid != ::geteuid()) {
                if (why != nullptr) {
                    *why = notOwn(above, "where it would be made belongs to another user");
                }
                return false;
            }
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
                return failWith(why, errno);
            }
        }
        if (slash == std::string::npos) {
            return true;
        }
        above = folder;
    }
}

// Whether the file system of the folder open at `folder` locks files through
// a server (NFS, SMB), where a lock is one of the process's, not of the
// descriptor's: a writer's lock would not keep another thread of its
// process from finishing its record.
bool locksThroughAServer(int folder) {
    constexpr long kNfs = 0x6969;
    constexpr long kSmb = 0x517B;
    constexpr long kCifs = 0xFF534D42;
    constexpr long kSmb2 = 0xFE534D42;
    struct statfs system {};
    if (::fstatfs(folder, &system) != 0) {
        return false;
    }
    const long type = static_cast<long>(system.f_type);
    return type == kNfs || type == kSmb || type == kCifs || type == kSmb2;
}

}  // namespace

std::string recordStorePath() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        return std::string(state) + "/" + std::string(kStoreBelowStateFolder);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/state/" + std::string(kStoreBelowStateFolder);
    }
    return {};
}

FileDescriptor openRecordStore(bool make, Error* why) {
    const std::string path = recordStorePath();
    if (path.empty()) {
        if (why != nullptr) {
            *why = {"NSPOSIXErrorDomain", ENOENT, "Neither XDG_STATE_HOME nor HOME names a folder"};
        }
        return {};
    }
    if (make && !makeStoreFolders(path, why)) {
        return {};
    }
    // Reached without being read first: made under a umask that takes the
    // owner's bits, it would be closed to its owner until it has them.
    const FileDescriptor reached(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folder {};
    if (!reached.isOpen() || ::fstat(reached.get(), &folder) != 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            if (why != nullptr) {
                *why = notOwn(path, errno == ELOOP ? "is a symbolic link" : "is not a folder");
            }
        } else {
            failWith(why, errno);
        }
        return {};
    }
    if (folder.st_uid != ::geteuid()) {
        if (why != nullptr) {
            *why = notOwn(path, "belongs to another user");
        }
        return {};
    }
    if ((folder.st_mode & 077) != 0) {
        if (why != nullptr) {
            *why = notOwn(path, "is open to others");
        }
        return {};
    }
    if (locksThroughAServer(reached.get())) {
        if (why != nullptr) {
            *why = notOwn(path, "is on a network file system, whose locks are the process's");
        }
        return {};
    }
    if ((folder.st_mode & 0700) != 0700 &&
        ::chmod(("/proc/self/fd/" + std::to_string(reached.get())).c_str(), 0700) != 0) {
        failWith(why, errno);
        return {};
    }
    FileDescriptor store(::openat(reached.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!store.isOpen()) {
        failWith(why, errno);
    }
    return store;
}

std::string folderPathOf(int folder) {
    std::string path(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(self.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) == path.size() || path.front() != '/') {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    // The kernel names a removed folder by its path and " (deleted)": a
    // folder of that very name is the one the path finds.
    struct stat held {};
    struct stat named {};
    if (path.ends_with(" (deleted)") && (::fstat(folder, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
                                         held.st_dev != named.st_dev || held.st_ino != named.st_ino)) {
        return {};
    }
    return path;
}

std::string recordKeyOf(const std::string& path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : path) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

std::vector<std::string> recordNamesOf(int store, const std::string& key) {
    std::vector<std::string> names;
    const int listed = ::openat(store, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return names;
    }
    const std::string prefix = key.empty() ? std::string() : key + "-";
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) &&
            (name.ends_with(".record") || name.ends_with(".said") || name.ends_with(".kept") ||
             name.ends_with(".making"))) {
            names.emplace_back(name);
            if (names.size() == kMostEntriesRead) {
                break;
            }
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform::foundation
