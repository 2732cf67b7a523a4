#include "platform/foundation/data_file.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/write_destination.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

bool failWith(Error* error, int code) {
    if (error != nullptr) {
        *error = Error::posix(code);
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> contentsOfFile(const URL& url, std::size_t maximumSize,
                                                        Error* error) {
    const std::string path = FileManager::defaultManager().absolutePath(url.path());
    // Non-blocking, so that opening a pipe does not wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        failWith(error, errno);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        failWith(error, errno);
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        failWith(error, EISDIR);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        failWith(error, EINVAL);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWith(error, errno);
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        // The size the file had when opened is no promise; count what comes.
        if (bytes.size() + static_cast<std::size_t>(count) > maximumSize) {
            failWith(error, EFBIG);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

bool writeAtomically(const URL& url, std::span<const std::uint8_t> bytes, Error* error) {
    const auto destination =
        WriteDestination::of(FileManager::defaultManager().absolutePath(url.path()), error);
    if (!destination) {
        return false;
    }
    if (destination->inPlace) {
        FileDescriptor node = openInPlace(*destination, error);
        if (!node.isOpen()) {
            return false;
        }
        const bool written = writeAll(node.get(), bytes);
        const int writeError = errno;
        if (!node.close() || !written) {
            return failWith(error, written ? errno : writeError);
        }
        return true;
    }
    const std::string& path = destination->path;
    const auto slash = path.rfind('/');
    const std::string folder = path.substr(0, slash + 1);
    // Short, whatever the target's name: a name near the 255-byte limit of
    // a file name must not make the temporary one too long.
    std::string temporary = folder + ".writing-XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.isOpen()) {
        return failWith(error, errno);
    }
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const bool permitted = replacing ? keepPermissionsOf(path, file.get()) : ::fchmod(file.get(), 0644) == 0;
    const bool written = permitted && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    const int writeError = errno;
    if (!file.close() || !written) {
        const int code = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return failWith(error, code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failWith(error, code);
    }
    return true;
}

}  // namespace platform::foundation
