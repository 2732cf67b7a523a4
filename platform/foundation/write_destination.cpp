#include "platform/foundation/write_destination.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::foundation {

namespace {

void setError(Error* error, Error value) {
    if (error != nullptr) {
        *error = std::move(value);
    }
}

}  // namespace

std::optional<WriteDestination> WriteDestination::of(const std::string& path, Error* error) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) {
            return WriteDestination{path, false};
        }
        setError(error, Error::posix(errno));
        return std::nullopt;
    }
    WriteDestination destination{path, false};
    struct stat status = link;
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr || ::stat(resolved, &status) != 0) {
            setError(error, Error::posix(errno));
            return std::nullopt;
        }
        destination.path = resolved;
    }
    if (S_ISREG(status.st_mode)) {
        return destination;
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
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

FileDescriptor openInPlace(const WriteDestination& destination, Error* error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a reader for good.
    FileDescriptor file(::open(destination.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        setError(error, errno == ENXIO ? Error{"NSPOSIXErrorDomain", ENXIO, "No one reads from the pipe"}
                                       : Error::posix(errno));
        return {};
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(error, Error::posix(errno));
        return {};
    }
    return file;
}

bool keepPermissionsOf(const std::string& replaced, int fd) {
    struct stat existing {};
    if (::stat(replaced.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return true;
    }
    // The owner first: a change of owner may clear the set-ID bits. Only
    // the superuser gives a file away; others may still set a group of
    // their own, and otherwise the file is theirs.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    return ::fchmod(fd, existing.st_mode & 07777) == 0;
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

}  // namespace platform::foundation
