#include "platform/foundation/item_copy.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/write_destination.h"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

void fail(std::error_code& ec, int code) {
    ec.assign(code, std::generic_category());
}

// Copies the bytes of the regular file `from` (its status `status`) into a
// new file `to`.
void copyFile(const fs::path& from, const struct stat& status, const fs::path& to, std::error_code& ec) {
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isOpen()) {
        return fail(ec, errno);
    }
    // The set-ID bits are not carried over, as cp does not carry them.
    FileDescriptor copy(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               status.st_mode & 0777));
    if (!copy.isOpen()) {
        return fail(ec, errno);
    }
    if (!copyAll(source.get(), copy.get()) || !syncAndClose(copy)) {
        fail(ec, errno);
    }
}

// copyItemTree() but for the entry of `to` in its folder, which the
// caller puts on the disk.
void copyTree(const fs::path& from, const fs::path& to, std::error_code& ec) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
        return fail(ec, errno);
    }
    if (S_ISREG(status.st_mode)) {
        return copyFile(from, status, to, ec);
    }
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX));
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
            return fail(ec, length < 0 ? errno : ENAMETOOLONG);
        }
        const std::string text(target.data(), static_cast<std::size_t>(length));
        return ::symlink(text.c_str(), to.c_str()) == 0 ? void() : fail(ec, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return fail(ec, ENOTSUP);
    }
    if (::mkdir(to.c_str(), status.st_mode & 0777) != 0) {
        return fail(ec, errno);
    }
    // A folder whose bits, or the umask, close it to its owner (a read-only
    // folder, umask 0777) is opened to its owner while it is filled, and
    // gets the bits it was made with once full, as cp does. A file system
    // that holds no bits (FAT) takes neither change, nor needs them.
    struct stat made {};
    const bool opened = ::lstat(to.c_str(), &made) == 0 && S_ISDIR(made.st_mode) &&
                        (made.st_mode & S_IRWXU) != S_IRWXU &&
                        ::chmod(to.c_str(), (made.st_mode & 07777) | S_IRWXU) == 0;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        copyTree(it->path(), to / it->path().filename(), ec);
        if (ec) {
            break;
        }
    }
    if (!ec) {
        syncFolder(to.string());
    }
    if (opened && ::chmod(to.c_str(), made.st_mode & 07777) != 0 && !ec) {
        fail(ec, errno);
    }
}

}  // namespace

void copyItemTree(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    copyTree(from, to, ec);
    if (!ec) {
        syncFolder(folderOf(to.string()));
    }
}

}  // namespace platform::foundation
