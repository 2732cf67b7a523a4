#include "common/files/archive_leftovers.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/folder_entries.h"

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zov {

namespace {

using platform::Error;
using platform::foundation::FileDescriptor;

constexpr std::string_view kFolderSettingsName = ".DS_Store";
constexpr std::string_view kArchiveFolderName = "__MACOSX";
// Each level looked at holds a descriptor and a call's stack, and another
// user may make a tree of folders as deep as they like; an archive's own
// folders never go near this deep.
constexpr int kDeepestLeftover = 64;

bool isMine(const struct stat& status) { return status.st_uid == ::geteuid(); }

// The extra data of an archived file "x" is stored as "._x".
bool isForkName(const std::string& name) { return name.starts_with("._"); }

// A folder in the folder open at `at`; a link, or anything else that is no
// folder, is not opened (ELOOP or ENOTDIR, without waiting on a pipe).
FileDescriptor openFolderAt(int at, const std::string& name) {
    return FileDescriptor(
        ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// The names in the folder open at `fd`, read from its start.
std::optional<std::vector<std::string>> namesIn(int fd, Error& error) {
    auto names = platform::foundation::entryNames(fd);
    if (!names) {
        error = Error::posix(errno);
    }
    return names;
}

enum class Shape {
    mine,    // only leftovers, all of them the person's
    others,  // only leftovers, some of them another user's
    other,   // something that is no leftover
};

// What the folder open at `fd`, whose status is `status`, `depth` folders
// below the leftover, holds all the way down; nullopt with `error` when
// some of it cannot be looked at.
std::optional<Shape> survey(int fd, const struct stat& status, int depth, Error& error) {
    if (depth > kDeepestLeftover) {
        return Shape::other;
    }
    const auto names = namesIn(fd, error);
    if (!names) {
        return std::nullopt;
    }
    Shape shape = isMine(status) ? Shape::mine : Shape::others;
    for (const auto& name : *names) {
        struct stat entry {};
        if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone meanwhile
            }
            error = Error::posix(errno);
            return std::nullopt;
        }
        std::optional<Shape> found;
        if (S_ISDIR(entry.st_mode)) {
            const FileDescriptor inner = openFolderAt(fd, name);
            if (!inner.isOpen() || ::fstat(inner.get(), &entry) != 0) {
                if (errno == ENOENT) {
                    continue;
                }
                error = Error::posix(errno);
                return std::nullopt;
            }
            found = survey(inner.get(), entry, depth + 1, error);
            if (!found) {
                return std::nullopt;
            }
        } else if (S_ISREG(entry.st_mode) && isForkName(name)) {
            found = isMine(entry) ? Shape::mine : Shape::others;
        } else {
            return Shape::other;
        }
        if (*found == Shape::other) {
            return Shape::other;
        }
        if (*found == Shape::others) {
            shape = Shape::others;
        }
    }
    return shape;
}

// Removes what the folder open at `fd` holds, found by survey() to be the
// person's leftovers, `depth` folders below the leftover. Each item is
// looked at again right before it goes: anything that is no longer so
// (a folder made deeper meanwhile among it) stops the removal and stays.
bool removeContents(int fd, int depth, Error& error) {
    if (depth > kDeepestLeftover) {
        error = Error::posix(ENOTEMPTY);
        return false;
    }
    const auto names = namesIn(fd, error);
    if (!names) {
        return false;
    }
    for (const auto& name : *names) {
        struct stat entry {};
        if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            error = Error::posix(errno);
            return false;
        }
        int flags = 0;
        if (S_ISDIR(entry.st_mode)) {
            const FileDescriptor inner = openFolderAt(fd, name);
            if (!inner.isOpen() || ::fstat(inner.get(), &entry) != 0) {
                if (errno == ENOENT) {
                    continue;  // gone meanwhile, as another listing removes it
                }
                error = Error::posix(errno);
                return false;
            }
            if (!isMine(entry)) {
                error = Error::posix(EPERM);
                return false;
            }
            if (!removeContents(inner.get(), depth + 1, error)) {
                return false;
            }
            flags = AT_REMOVEDIR;
        } else if (!(S_ISREG(entry.st_mode) && isForkName(name) && isMine(entry))) {
            error = Error::posix(ENOTEMPTY);
            return false;
        }
        if (::unlinkat(fd, name.c_str(), flags) != 0 && errno != ENOENT) {
            error = Error::posix(errno);
            return false;
        }
    }
    return true;
}

Leftover failWith(Error& error, int code) {
    error = Error::posix(code);
    return Leftover::failed;
}

}  // namespace

Leftover tidyLeftover(const std::string& folder, const std::string& relativePath, Error& error) {
    const auto slash = relativePath.rfind('/');
    const std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    if (name != kFolderSettingsName && name != kArchiveFolderName) {
        return Leftover::none;
    }
    // The listed folder itself may be a link the person made (to a folder
    // of their team, say); below it, none is followed.
    FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!parent.isOpen()) {
        return failWith(error, errno);
    }
    if (slash != std::string::npos) {
        std::size_t start = 0;
        while (start < slash) {
            const auto end = relativePath.find('/', start);
            parent = openFolderAt(parent.get(), relativePath.substr(start, end - start));
            if (!parent.isOpen()) {
                return failWith(error, errno);
            }
            start = end + 1;
        }
    }

    struct stat status {};
    if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Leftover::removed : failWith(error, errno);
    }
    int flags = 0;
    if (name == kFolderSettingsName) {
        if (!S_ISREG(status.st_mode)) {
            return Leftover::none;
        }
        if (!isMine(status)) {
            return Leftover::kept;
        }
    } else {
        if (!S_ISDIR(status.st_mode)) {
            return Leftover::none;
        }
        const FileDescriptor self = openFolderAt(parent.get(), name);
        if (!self.isOpen() || ::fstat(self.get(), &status) != 0) {
            return errno == ENOENT ? Leftover::removed : failWith(error, errno);
        }
        const auto shape = survey(self.get(), status, 0, error);
        if (!shape) {
            return Leftover::failed;
        }
        if (*shape == Shape::other) {
            return Leftover::none;
        }
        if (*shape == Shape::others) {
            return Leftover::kept;
        }
        if (!removeContents(self.get(), 0, error)) {
            return Leftover::failed;
        }
        flags = AT_REMOVEDIR;
    }
    if (::unlinkat(parent.get(), name.c_str(), flags) != 0 && errno != ENOENT) {
        return failWith(error, errno);
    }
    return Leftover::removed;
}

}  // namespace zov
