#include "platform/foundation/replacement_file.h"

#include "platform/foundation/access_list.h"
#include "platform/foundation/write_destination.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

std::optional<PendingFile> createFileFor(const std::string& path, bool replace, Error* error) {
    struct stat existing {};
    const bool replacing = replace && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    auto file = PendingFile::create(folderOf(path), replacing ? 0600 : 0666, error);
    if (file && replacing && !keepPermissionsOf(path, file->fd())) {
        if (error != nullptr) {
            *error = Error::posix(errno);
        }
        return std::nullopt;
    }
    return file;
}

bool keepPermissionsOf(const std::string& replaced, int fd) {
    // Not through a link: one put there meanwhile passes on nothing.
    struct stat existing {};
    if (::lstat(replaced.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return true;
    }
    auto list = AccessList::of(replaced);
    if (!list) {
        return false;
    }
    // The owner first: a change of owner may clear the set-ID bits. Only
    // the superuser gives a file away; others may still set a group of
    // their own, and otherwise the file is theirs.
    mode_t mode = existing.st_mode & 07777;
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // Left in a group of the writer's, which what the old file gave its
        // group never let in. With a list, the group bits are its mask,
        // which the named users and groups keep.
        mode &= ~static_cast<mode_t>(S_ISGID);
        if (list->empty()) {
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
        *list = list->withoutFileGroup();
    }
    // The list before the bits, which are the list's own then but for the
    // set-ID and sticky bits: the file is never wider than it ends.
    if (!list->giveTo(fd)) {
        // Only the bits, then, and none for the group class where the file
        // keeps a list of its folder's default that cannot be taken away:
        // its mask would open that list's names.
        mode = list->narrowed(mode);
        if (!AccessList().giveTo(fd)) {
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
    }
    return setPermissionBits(fd, mode);
}

}  // namespace platform::foundation
