#include "platform/foundation/regular_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>

namespace platform::foundation {

FileDescriptor openRegularFile(int folder, const std::string& name, struct stat* status) {
    // Held first without being opened (O_PATH opens no device and no pipe),
    // and opened to be read only once that very item is known to be a
    // regular file: a name looked at and then opened could be given another
    // item in between (a rename that exchanges two, by whoever may write the
    // folder).
    const FileDescriptor held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found {};
    if (!held.isOpen() || ::fstat(held.get(), &found) != 0) {
        return {};
    }
    if (!S_ISREG(found.st_mode)) {
        errno = S_ISLNK(found.st_mode) ? ELOOP : S_ISDIR(found.st_mode) ? EISDIR : EINVAL;
        return {};
    }
    // Through /proc, which reaches the item held; without it, by its name
    // again, and only while that name still finds it.
    const std::string self = "/proc/self/fd/" + std::to_string(held.get());
    FileDescriptor file(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen() && errno == ENOENT) {
        file = FileDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0) {
        return {};
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
        errno = ESTALE;
        return {};
    }
    if (status != nullptr) {
        *status = opened;
    }
    return file;
}

const char* entryKindName(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a file";
        case S_IFDIR: return "a folder";
        case S_IFLNK: return "a symbolic link";
        case S_IFIFO: return "a pipe";
        case S_IFCHR:
        case S_IFBLK: return "a device";
        case S_IFSOCK: return "a socket";
        default: return "something other than a file";
    }
}

}  // namespace platform::foundation
