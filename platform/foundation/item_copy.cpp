#include "platform/foundation/item_copy.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <algorithm>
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

}  // namespace

bool refusesName(int code) {
    return code == EINVAL || code == EILSEQ || code == ENAMETOOLONG || code == EPERM || code == EEXIST;
}

bool TreeCopy::leftOut(const fs::path& as, int code) {
    if (refused_ == nullptr || !refusesName(code)) {
        return false;
    }
    refused_->push_back({as, std::error_code(code, std::generic_category())});
    return true;
}

// Copies the bytes of the regular file `from` into a new file `to` with the
// permission bits `mode`, handed to the batch to be synced.
void TreeCopy::copyFile(const fs::path& from, mode_t mode, const fs::path& to, const fs::path& as,
                        std::error_code& ec) {
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isOpen()) {
        return fail(ec, errno);
    }
    // The set-ID bits are not carried over, as cp does not carry them.
    FileDescriptor copy = makeFile(to.string(), O_WRONLY, mode & 0777);
    if (!copy.isOpen()) {
        const int code = errno;
        return leftOut(as, code) ? void() : fail(ec, code);
    }
    afterWriterStep("copy made");
    if (!copyAll(source.get(), copy.get())) {
        return fail(ec, errno);
    }
    syncs_.addFile(std::move(copy));
}

// Copies `from` to `to`, all but the entry of `to` in its folder.
void TreeCopy::copy(const fs::path& from, const fs::path& to, const fs::path& as, std::error_code& ec) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
        return fail(ec, errno);
    }
    if (S_ISREG(status.st_mode)) {
        return copyFile(from, status.st_mode, to, as, ec);
    }
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX));
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
            return fail(ec, length < 0 ? errno : ENAMETOOLONG);
        }
        const std::string text(target.data(), static_cast<std::size_t>(length));
        if (!makeLink(text, to.string())) {
            const int code = errno;
            return leftOut(as, code) ? void() : fail(ec, code);
        }
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        return fail(ec, ENOTSUP);
    }
    const FileDescriptor folder = makeFolder(to.string(), status.st_mode & 0777);
    if (!folder.isOpen()) {
        const int code = errno;
        return leftOut(as, code) ? void() : fail(ec, code);
    }
    // A folder whose bits, or the umask, close it to its owner (a read-only
    // folder, umask 0777) is opened to its owner while it is filled, and
    // gets the bits it was made with once full, as cp does. A file system
    // that holds no bits (FAT) takes neither change, nor needs them.
    // Through the folder made: in a person's folder, it is theirs, and so is
    // what its name finds.
    struct stat made {};
    const std::string held = pathOfDescriptor(folder.get());
    const bool opened = ::fstat(folder.get(), &made) == 0 && (made.st_mode & S_IRWXU) != S_IRWXU &&
                        ::chmod(held.c_str(), (made.st_mode & 07777) | S_IRWXU) == 0;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        copy(it->path(), to / it->path().filename(), as / it->path().filename(), ec);
        if (ec) {
            break;
        }
    }
    if (!ec) {
        syncs_.addFolder(to.string());
    }
    if (opened && ::chmod(held.c_str(), made.st_mode & 07777) != 0 && !ec) {
        fail(ec, errno);
    }
}

bool TreeCopy::add(const fs::path& from, const fs::path& to, std::error_code& ec, const fs::path& as) {
    ec.clear();
    copy(from, to, as, ec);
    const fs::path folder = folderOf(to.string());
    if (!ec && std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
        folders_.push_back(folder);
    }
    return !ec;
}

bool TreeCopy::finish(std::error_code& ec) {
    ec.clear();
    for (const auto& folder : std::exchange(folders_, {})) {
        syncs_.addFolder(folder.string());
    }
    if (!syncs_.finish()) {
        fail(ec, errno);
        return false;
    }
    return true;
}

void copyItemTree(const fs::path& from, const fs::path& to, std::error_code& ec) {
    TreeCopy copy;
    if (copy.add(from, to, ec)) {
        copy.finish(ec);
    }
}

}  // namespace platform::foundation
