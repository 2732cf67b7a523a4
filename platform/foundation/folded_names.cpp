#include "platform/foundation/folded_names.h"

#include "platform/ascii.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/folder_entries.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::foundation {

std::optional<std::string> otherNameFoundFor(int folder, const std::string& name) {
    struct stat found {};
    if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    for (bool askedAfresh = false;; askedAfresh = true) {
        const auto names = entryNames(folder);
        if (!names) {
            return std::nullopt;
        }
        for (const std::string& entry : *names) {
            if (entry == name) {
                return std::nullopt;
            }
        }
        // The entry the lookup found is one of the others: the one that is
        // the same item, or else (a file system through FUSE may number an
        // item by the name it was looked up by) the one that differs in case
        // alone.
        for (const std::string& entry : *names) {
            struct stat other {};
            if (::fstatat(folder, entry.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 && other.st_dev == found.st_dev &&
                other.st_ino == found.st_ino) {
                return entry;
            }
        }
        for (const std::string& entry : *names) {
            if (equalIgnoringAsciiCase(entry, name)) {
                return entry;
            }
        }
        if (askedAfresh) {
            return std::string();
        }
        // None of the folder's entries is what the name found. A network
        // file system's client keeps the names it has looked up for a
        // while, and finds one that another machine has removed since, or
        // is replacing as a share does (the old file removed, then the new
        // one renamed): its server is asked again whether the name finds
        // anything, and the folder listed again. What cannot be asked
        // (a server gone away) tells no other name either.
        struct statx fresh {};
        if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_INO, &fresh) != 0) {
            return std::nullopt;
        }
        found.st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
        found.st_ino = fresh.stx_ino;
    }
}

std::optional<std::string> otherNameFoundFor(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        return std::nullopt;
    }
    return otherNameFoundFor(opened.get(), slash == std::string::npos ? path : path.substr(slash + 1));
}

Error takenByOtherName(const std::string& other) {
    const std::string which = other.empty() ? "another file" : "another file, '" + other + "'";
    return {"NSPOSIXErrorDomain", EEXIST,
            "On this file system the name is that of " + which +
                " (it does not tell capital from small letters), which is not replaced"};
}

}  // namespace platform::foundation
