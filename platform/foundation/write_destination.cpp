#include "platform/foundation/write_destination.h"

#include "platform/foundation/folded_names.h"
#include "platform/foundation/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::foundation {

namespace {

void setError(Error* error, Error value) {
    if (error != nullptr) {
        *error = std::move(value);
    }
}

constexpr const char* kReadOnly = "It is read-only";

Error replacedMeanwhile() {
    return {"NSPOSIXErrorDomain", ESTALE, "Something else was put in its place while it was being opened"};
}

// Whether the process may act as the owner of any file (CAP_FOWNER), as
// its effective capabilities say; true where they cannot be read, so that
// only what is known to fail is refused.
bool mayActAsAnyOwner() {
    constexpr unsigned kOwnerCapability = 3;  // CAP_FOWNER
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("CapEff:")) {
            return ((std::strtoull(line.c_str() + 7, nullptr, 16) >> kOwnerCapability) & 1) != 0;
        }
    }
    return true;
}

// Whether a file can be renamed over the regular file `path` (`file` its
// status) as far as its folder's sticky bit says (a folder shared by all,
// as /tmp is): there only the file's owner, the folder's owner, or a
// process that may act as any owner replaces it. Known before the new file
// is written, rather than once it is whole.
bool stickyFolderLetsReplace(const std::string& path, const struct stat& file) {
    struct stat parent {};
    if (::stat(folderOf(path).c_str(), &parent) != 0 || (parent.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t self = ::geteuid();
    return self == file.st_uid || self == parent.st_uid || mayActAsAnyOwner();
}

// Whether the entry at `path` (`entry` its own status, a link's not that of
// what it leads to) is one that the user may be given by others: it stands
// in a folder that others may write (its group or all), and `owners` does
// not take its owner. The kernel asks no more of a link in a sticky folder
// open to all; a folder open to a group is as open to a link put there by
// one of them, and without the sticky bit one of them may also swap a
// person's own entry for one of theirs.
template <typename Owners>
bool plantedByOthers(const std::string& path, const struct stat& entry, Owners owners) {
    struct stat parent {};
    if (::stat(folderOf(path).c_str(), &parent) != 0) {
        return false;  // what cannot be looked at is left to the system call
    }
    return (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !owners(entry.st_uid, parent.st_uid);
}

// Where the link at `link` leads: its target, taken from the link's folder
// when it is relative. Empty, with errno set, when it cannot be read.
std::string targetOf(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) {
        errno = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    return target.front() == '/' ? target : besideOf(link, target);
}

// As many links in a row as the kernel follows in one path.
constexpr int kMostLinksFollowed = 40;

// Whether the regular file at `path` (of status `file`) may be replaced:
// as its folder's sticky bit lets, where the file system finds no other
// name for it, and where the process may write it.
bool mayReplace(const std::string& path, const struct stat& file, Error* error) {
    if (!stickyFolderLetsReplace(path, file)) {
        setError(error, {"NSPOSIXErrorDomain", EPERM,
                         "It belongs to another user, in a folder where only its owner may replace it"});
        return false;
    }
    if (const auto other = otherNameFoundFor(path)) {
        setError(error, takenByOtherName(*other));
        return false;
    }
    return mayWriteFile(AT_FDCWD, path, error);
}

}  // namespace

bool mayWriteFile(int folder, const std::string& name, Error* error) {
    // AT_EACCESS alone: where the kernel lacks faccessat2 (before Linux
    // 5.8), the C library asks its faccessat for it in a process that is
    // not set-user-ID, whose real user is its effective one, and the kernel
    // decides; any other flag it would decide by itself, by the bits alone,
    // blind to the access list. A link put at the name meanwhile is asked
    // through to what it leads to, which can only refuse more.
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        // EPERM: an immutable file (chattr +i), or a security module's no.
        setError(error, errno == EACCES || errno == EPERM ? Error{"NSPOSIXErrorDomain", errno, kReadOnly}
                                                          : Error::posix(errno));
        return false;
    }
    // An append-only file (chattr +a) may be opened for writing, but only to
    // add to it: the kernel refuses to rename over it, the superuser too,
    // which would otherwise be known only once the new file is whole.
    struct statx file {};
    if (::statx(folder, name.c_str(), 0, 0, &file) == 0 &&
        (file.stx_attributes_mask & file.stx_attributes & STATX_ATTR_APPEND) != 0) {
        setError(error, {"NSPOSIXErrorDomain", EPERM, "It may only be appended to"});
        return false;
    }
    return true;
}

bool isReadOnlyRefusal(const Error& error) {
    return error.domain == "NSPOSIXErrorDomain" && (error.code == EACCES || error.code == EPERM) &&
           error.localizedDescription == kReadOnly;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string besideOf(const std::string& path, const std::string& name) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::optional<WriteDestination> WriteDestination::of(const std::string& path, Error* error) {
    WriteDestination destination{path, false};
    struct stat status {};
    for (int links = 0;; ++links) {
        if (::lstat(destination.path.c_str(), &status) != 0) {
            // Nothing at the name itself is a new file; nothing where a link
            // leads is refused, as a link that leads nowhere.
            if (errno == ENOENT && links == 0) {
                return destination;
            }
            setError(error, Error::posix(errno));
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            break;
        }
        if (links == kMostLinksFollowed) {
            setError(error, Error::posix(ELOOP));
            return std::nullopt;
        }
        const uid_t self = ::geteuid();
        if (plantedByOthers(destination.path, status,
                            [self](uid_t link, uid_t folder) { return link == self || link == folder; })) {
            setError(error, {"NSPOSIXErrorDomain", EPERM,
                             "It is a link of another user, in a folder that others may write"});
            return std::nullopt;
        }
        destination.path = targetOf(destination.path);
        if (destination.path.empty()) {
            setError(error, Error::posix(errno));
            return std::nullopt;
        }
    }
    destination.device = status.st_dev;
    destination.inode = status.st_ino;
    if (S_ISREG(status.st_mode)) {
        return mayReplace(destination.path, status, error) ? std::optional(destination) : std::nullopt;
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        const uid_t self = ::geteuid();
        if (plantedByOthers(destination.path, status, [self](uid_t node, uid_t) { return node == self; })) {
            setError(error, {"NSPOSIXErrorDomain", EPERM,
                             std::string(S_ISFIFO(status.st_mode) ? "It is a pipe" : "It is a device") +
                                 " of another user, in a folder that others may write"});
            return std::nullopt;
        }
        destination.inPlace = true;
        return destination;
    }
    if (S_ISDIR(status.st_mode)) {
        setError(error, Error::posix(EISDIR));
    } else {
        setError(error, {"NSPOSIXErrorDomain", EINVAL, "It is not a regular file, a character device or a pipe"});
    }
    return std::nullopt;
}

std::optional<WriteDestination> WriteDestination::ofFileItself(const std::string& path, Error* error) {
    WriteDestination destination{path, false};
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return destination;
        }
        setError(error, Error::posix(errno));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        setError(error, {"NSPOSIXErrorDomain", EEXIST, std::string("It is ") + entryKindName(status.st_mode) +
                                                           ", which is left as it is"});
        return std::nullopt;
    }
    destination.device = status.st_dev;
    destination.inode = status.st_ino;
    return mayReplace(path, status, error) ? std::optional(destination) : std::nullopt;
}

FileDescriptor openInPlace(const WriteDestination& destination, Error* error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a reader for good.
    FileDescriptor file(
        ::open(destination.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.isOpen()) {
        setError(error, errno == ENXIO ? Error{"NSPOSIXErrorDomain", ENXIO, "No one reads from the pipe"}
                        : errno == ELOOP ? replacedMeanwhile()
                                         : Error::posix(errno));
        return {};
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || opened.st_dev != destination.device ||
        opened.st_ino != destination.inode) {
        setError(error, replacedMeanwhile());
        return {};
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(error, Error::posix(errno));
        return {};
    }
    return file;
}

bool setPermissionBits(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) {
        return true;
    }
    const int code = errno;
    // EPERM also means "not the owner"; but a file that this process owns,
    // or may change as any owner, is refused its bits by its file system.
    struct stat file {};
    const bool refusedByFileSystem =
        code == ENOSYS || code == EOPNOTSUPP ||
        (code == EPERM && ::fstat(fd, &file) == 0 && (file.st_uid == ::geteuid() || mayActAsAnyOwner()));
    errno = code;
    return refusedByFileSystem;
}

bool syncAndClose(FileDescriptor& file) {
    if (::fsync(file.get()) != 0) {
        const int code = errno;
        file.close();
        errno = code;
        return false;
    }
    return file.close();
}

namespace {

// syncFolder() of the folder `name` in the folder open at `in`.
void syncFolderAt(int in, const char* name) {
    const FileDescriptor folder(::openat(in, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen() && ::fsync(folder.get()) != 0) {
        return;  // left to the file system's own time (see the header)
    }
}

}  // namespace

void syncFolder(int folder) {
    syncFolderAt(folder, ".");
}

void syncFolder(const std::string& path) {
    syncFolderAt(AT_FDCWD, path.c_str());
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

ssize_t readAt(int fd, std::uint8_t* into, std::size_t length, off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count = ::pread(fd, into + done, length - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

bool copyAll(int from, int to) {
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    for (;;) {
        const ssize_t count = ::read(from, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        if (!writeAll(to, std::span(chunk.data(), static_cast<std::size_t>(count)))) {
            return false;
        }
    }
}

}  // namespace platform::foundation
