#include "platform/foundation/data_file.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/replacement_file.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

// All that can be read from the file open at `fd`, up to `maximumSize`
// bytes (EFBIG beyond).
std::optional<std::vector<std::uint8_t>> readAllOf(int fd, std::size_t maximumSize, Error* error) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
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
    // On a network file system (NFS, sshfs) the kernel holds the size the
    // client saw last, for seconds, and a read ends there: a file another
    // machine has rewritten since would be read cut short. So its server is
    // asked first, by the descriptor (a local file system answers at once).
    struct statx status {};
    if (::statx(file.get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_SIZE, &status) != 0) {
        failWith(error, errno);
        return std::nullopt;
    }
    if (S_ISDIR(status.stx_mode)) {
        failWith(error, EISDIR);
        return std::nullopt;
    }
    if (!S_ISREG(status.stx_mode)) {
        failWith(error, EINVAL);
        return std::nullopt;
    }
    return readAllOf(file.get(), maximumSize, error);
}

std::optional<std::vector<std::uint8_t>> contentsOfOwnFile(const URL& url, std::size_t maximumSize, Error* error) {
    const std::string path = FileManager::defaultManager().absolutePath(url.path());
    const FileDescriptor file = openRegularFile(AT_FDCWD, path);
    if (!file.isOpen()) {
        failWith(error, errno);
        return std::nullopt;
    }
    return readAllOf(file.get(), maximumSize, error);
}

namespace {

// Writes a file's bytes into the open file `fd`; false, with errno set,
// when a write fails.
using Fill = std::function<bool(int fd)>;

// Writes into a new file in the folder of `path` and puts it into place
// whole: over what stands there under that name when `replace` is set, else
// only where nothing does. A replaced file keeps its permissions, access
// list, and owner and group where the process may set them, and the new
// one is open to no one else until it has them; a new file gets those that
// open(2) gives a new file (see createFileFor). Afterwards the folder is
// rid of the temporaries that writers killed in the middle of a write left
// there.
bool writeWhole(const std::string& path, const Fill& fill, bool replace, Error* error) {
    const std::string folder = folderOf(path);
    bool written = false;
    {
        auto file = createFileFor(path, replace, error);
        if (!file) {
            return false;
        }
        beforeFirstWrite(*file);
        if (!fill(file->fd())) {
            failWith(error, errno);
        } else {
            written = file->putInPlace(path, replace, error);
        }
    }
    removeAbandonedTemporaries(folder);
    return written;
}

// How a write treats what stands at its name.
enum class Over {
    nothing,     // a new file only (see writeExclusively)
    anything,    // as writeAtomically replaces it
    fileItself,  // as writeOwnFile replaces it
};

// Writes at `url`, over what stands there as `over` says.
bool writeTo(const URL& url, const Fill& fill, Over over, Error* error) {
    const std::string path = FileManager::defaultManager().absolutePath(url.path());
    if (over == Over::nothing) {
        // Anything at all at the name takes it, a link that leads nowhere too.
        struct stat taken {};
        if (::lstat(path.c_str(), &taken) == 0) {
            return failWith(error, EEXIST);
        }
        return writeWhole(path, fill, false, error);
    }
    const auto destination =
        over == Over::fileItself ? WriteDestination::ofFileItself(path, error) : WriteDestination::of(path, error);
    if (!destination) {
        return false;
    }
    if (destination->inPlace) {
        FileDescriptor node = openInPlace(*destination, error);
        if (!node.isOpen()) {
            return false;
        }
        const bool written = fill(node.get());
        const int writeError = errno;
        if (!node.close() || !written) {
            return failWith(error, written ? errno : writeError);
        }
        return true;
    }
    return writeWhole(destination->path, fill, true, error);
}

}  // namespace

bool writeAtomically(const URL& url, std::span<const std::uint8_t> bytes, Error* error) {
    return writeTo(url, [bytes](int fd) { return writeAll(fd, bytes); }, Over::anything, error);
}

bool writeOwnFile(const URL& url, std::span<const std::uint8_t> bytes, Error* error) {
    return writeTo(url, [bytes](int fd) { return writeAll(fd, bytes); }, Over::fileItself, error);
}

bool writeExclusively(const URL& url, std::span<const std::uint8_t> bytes, Error* error) {
    return writeTo(url, [bytes](int fd) { return writeAll(fd, bytes); }, Over::nothing, error);
}

bool canWriteAtomically(const URL& url, Error* error) {
    const auto destination = WriteDestination::of(FileManager::defaultManager().absolutePath(url.path()), error);
    return destination && (destination->inPlace || PendingFile::create(folderOf(destination->path), 0600, error));
}

bool writeCopy(const URL& source, const URL& destination, bool replace, Error* error) {
    const std::string path = FileManager::defaultManager().absolutePath(source.path());
    // Non-blocking, so that opening a pipe does not wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        return failWith(error, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return failWith(error, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    const int from = file.get();
    return writeTo(destination, [from](int to) { return copyAll(from, to); }, replace ? Over::anything : Over::nothing,
                   error);
}

}  // namespace platform::foundation
