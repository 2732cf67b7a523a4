#include "platform/foundation/replacement_file.h"

#include "platform/foundation/access_list.h"
#include "platform/foundation/write_destination.h"

#include <cerrno>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::foundation {

namespace {

// The user's name, or its number where it has no account.
std::string userCalled(uid_t user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "the user " + std::to_string(user);
}

}  // namespace

std::optional<PendingFile> createFileFor(const std::string& path, bool replace, Error* error) {
    struct stat existing {};
    const bool replacing = replace && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    auto file = PendingFile::create(folderOf(path), replacing ? 0600 : 0666, error);
    if (file && replacing && !keepPermissionsOf(path, *file)) {
        if (error != nullptr) {
            *error = Error::posix(errno);
        }
        return std::nullopt;
    }
    return file;
}

bool keepPermissionsOf(const std::string& replaced, PendingFile& file) {
    const int fd = file.fd();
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
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        return false;
    }
    // A file system that keeps no owners (FAT) shows every file as one
    // user's: there the owner is kept.
    const bool ownerKept = made.st_uid == existing.st_uid;
    AccessList given = *list;
    mode_t givenMode = mode;
    if (!ownerKept) {
        mode &= ~static_cast<mode_t>(S_ISUID);
        given = list->withNamedUser(existing.st_uid, (existing.st_mode >> 6) & 07, mode);
        givenMode = given.permissionBits(mode);
    }
    // The list before the bits, which are the list's own then but for the
    // set-ID and sticky bits: the file is never wider than it ends.
    if (given.giveTo(fd)) {
        return setPermissionBits(fd, givenMode);
    }
    const std::string why = errno == EOPNOTSUPP
                                ? "its file system keeps no access lists"
                                : "its access list could not be set (" + Error::posix(errno).localizedDescription + ")";
    // Only the bits, then, and none for the group class where the file
    // keeps a list of its folder's default that cannot be taken away: its
    // mask would open that list's names.
    mode = list->narrowed(mode);
    if (!AccessList().giveTo(fd)) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if (!ownerKept) {
        file.sayOnceInPlace("WARNING: The file '" + replaced + "' now belongs to " + userCalled(made.st_uid) +
                            ", who replaced it: its owner " + userCalled(existing.st_uid) +
                            " could neither keep it nor be let in by name, as " + why + ".");
    }
    return setPermissionBits(fd, mode);
}

}  // namespace platform::foundation
