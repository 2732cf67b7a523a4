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
#include <unistd.h>

namespace platform::foundation {

namespace {

constexpr std::string_view kStoreBelowStateFolder = "ZovChorus/write records";

// As many entries of the store as are read for a folder's records: far
// more than the writers killed outright in any one folder ever leave.
constexpr std::size_t kMostEntriesRead = 4096;

Error notOwn(const std::string& path, const char* what) {
    return {"NSPOSIXErrorDomain", EPERM, "The folder '" + path + "' " + what};
}

// Makes each missing folder of `path` (from the root) with the bits 0700,
// as the folder for state is made. False, with errno set, where one could
// not be made.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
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
    if (make && !makeFolders(path)) {
        failWith(why, errno);
        return {};
    }
    // Reached without being read first: made under a umask that takes the
    // owner's bits, it would be closed to its owner until it has them.
    const FileDescriptor reached(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folder {};
    if (!reached.isOpen() || ::fstat(reached.get(), &folder) != 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            if (why != nullptr) {
                *why = notOwn(path, "is not a folder");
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
    return path.ends_with(" (deleted)") ? std::string() : path;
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
    std::size_t read = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (++read > kMostEntriesRead) {
            break;
        }
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) &&
            (name.ends_with(".record") || name.ends_with(".said") || name.ends_with(".making"))) {
            names.emplace_back(name);
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform::foundation
