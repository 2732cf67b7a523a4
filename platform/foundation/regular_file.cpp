#include "platform/foundation/regular_file.h"

#include <cerrno>

#include <fcntl.h>

namespace platform::foundation {

FileDescriptor openRegularFile(int folder, const std::string& name, struct stat* status) {
    struct stat looked {};
    if (::fstatat(folder, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    if (!S_ISREG(looked.st_mode)) {
        errno = S_ISLNK(looked.st_mode) ? ELOOP : S_ISDIR(looked.st_mode) ? EISDIR : EINVAL;
        return {};
    }
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0) {
        return {};
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) {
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
