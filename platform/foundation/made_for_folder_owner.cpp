#include "platform/foundation/made_for_folder_owner.h"

#include "platform/foundation/folder_entries.h"
#include "platform/foundation/personal_group.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

constexpr uid_t kRoot = 0;  // the superuser, who alone may give an item away

std::atomic<FolderMakingTesting::Seen> afterMade{nullptr};

// Gives the item open at `item`, of the status `made`, to the person
// `owner` (the status of their folder), where it is still this process's.
bool giveTo(int item, const struct stat& made, const struct stat& owner) {
    // A file system that sets its own owners (FAT, mounted for one user)
    // shows what this process made as someone else's: nothing to give.
    if (made.st_uid != ::geteuid() || (made.st_uid == owner.st_uid && made.st_gid == owner.st_gid)) {
        return true;
    }
    // By the descriptor, never by a name: what a name finds is the person's
    // to choose.
    return ::fchownat(item, "", owner.st_uid, owner.st_gid, AT_EMPTY_PATH) == 0;
}

// Gives the item open at `item`, of the status `made`, to the owner of
// the folder open at `folder` where that is a person's folder and the item
// is still this process's. `isItTheOneMade` is asked before it is given,
// once it is known that it would be: false where what stands there now is
// not what this process made (errno set).
template <typename IsItTheOneMade>
bool give(int item, const struct stat& made, int folder, IsItTheOneMade isItTheOneMade) {
    if (made.st_uid != ::geteuid()) {
        return true;
    }
    const auto owner = personsFolder(folder);
    return !owner || (made.st_uid == owner->st_uid && made.st_gid == owner->st_gid) ||
           (isItTheOneMade() && giveTo(item, made, *owner));
}

// Gives the item open at `item` to the person `owner`, and where it is a
// folder, each item below it first: nothing is the person's to change
// while what it holds is still to be given. Only what this process made:
// a folder of someone else's holds what they put there, and a file with a
// name besides this one (a link that someone who may write a folder of the
// tree put there) is one that stands elsewhere as well.
bool giveWhole(int item, const struct stat& owner) {
    struct stat made {};
    if (::fstat(item, &made) != 0) {
        return false;
    }
    if (made.st_uid != ::geteuid() || (!S_ISDIR(made.st_mode) && made.st_nlink > 1)) {
        return true;
    }
    if (S_ISDIR(made.st_mode)) {
        const auto names = entryNames(item);
        if (!names) {
            return false;
        }
        for (const auto& name : *names) {
            const FileDescriptor inner(::openat(item, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.isOpen() ? errno != ENOENT : !giveWhole(inner.get(), owner)) {
                return false;
            }
        }
    }
    return giveTo(item, made, owner);
}

// `path` without the slashes it ends with, which name the same item.
std::string withoutEndingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The name of the entry at `path` in its folder (see folderOf()).
std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileDescriptor openFolderOf(const std::string& path) {
    return FileDescriptor(::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Removes the entry `name` of the folder open at `parent`, which this
// process made and could not give, while it is still the item open at
// `item`; errno is kept as it was.
void removeNotGiven(int parent, const std::string& name, int item) {
    const int code = errno;
    struct stat made {};
    if (::fstat(item, &made) == 0) {
        removeEntryIfStill(parent, name, made);
    }
    errno = code;
}

}  // namespace

std::optional<struct stat> personsFolder(int folder) {
    // Anyone else who may write in another's folder (through a capability,
    // or a group that names them as its own) leaves their items their own,
    // as they always did: they may give nothing away.
    struct stat status {};
    if (::geteuid() != kRoot || ::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid == ::geteuid()) {
        return std::nullopt;
    }
    // Opened to be read: the access list of a folder open to its group says
    // who else may write it, and a descriptor of O_PATH reads none.
    const FileDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.isOpen() || !onlyItsOwnerMayWrite(readable.get(), status)) {
        return std::nullopt;
    }
    return status;
}

bool giveToFolderOwner(int item, int folder) {
    struct stat made {};
    if (::fstat(item, &made) != 0) {
        return false;
    }
    return give(item, made, folder, [] { return true; });
}

bool giveMadeFolder(int folder, int parent) {
    struct stat made {};
    if (::fstat(folder, &made) != 0) {
        return false;
    }
    // A folder of this process's that the person renamed to its name from
    // beside it would have what it holds given with it: the folder just
    // made is on the file system of its parent, and empty.
    return give(folder, made, parent, [&] {
        struct stat above {};
        const auto names = entryNames(folder);
        if (::fstat(parent, &above) != 0 || above.st_dev != made.st_dev || !names || !names->empty()) {
            errno = EEXIST;
            return false;
        }
        return true;
    });
}

bool moveGivingToFolderOwner(const std::string& from, const std::string& to, Error* error) {
    // Held before it moves, in the folder it leaves: what is given is the
    // item moved, whatever its name finds by then.
    const std::string leaving = withoutEndingSlashes(from);
    const std::string arriving = withoutEndingSlashes(to);
    const FileDescriptor source = openFolderOf(leaving);
    const FileDescriptor moving(
        source.isOpen() ? ::openat(source.get(), nameOf(leaving).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (!moving.isOpen()) {
        return failWith(error, errno);
    }
    // What stands in a folder that another may write, or one of another's,
    // may be what they put there (a link to a file of root's elsewhere):
    // only what this process put in a folder of its own alone is its own.
    struct stat left {};
    const FileDescriptor readable(::openat(source.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool own = readable.isOpen() && ::fstat(readable.get(), &left) == 0 && left.st_uid == ::geteuid() &&
                     onlyItsOwnerMayWrite(readable.get(), left);
    if (!renameWithoutReplacing(from, to, error)) {
        return false;
    }
    // Judged by the folder that holds it: the name must find the very item
    // there, whatever the person put on the way to it meanwhile.
    const FileDescriptor folder = openFolderOf(arriving);
    struct stat moved {};
    struct stat named {};
    if (!own || !folder.isOpen() || ::fstat(moving.get(), &moved) != 0 ||
        ::fstatat(folder.get(), nameOf(arriving).c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != moved.st_dev || named.st_ino != moved.st_ino) {
        return true;
    }
    const auto owner = personsFolder(folder.get());
    if (!owner || giveWhole(moving.get(), *owner)) {
        return true;
    }
    // Left the superuser's in the person's folder, it would be shut to
    // them: it goes back where it was (where it cannot, it stays, and the
    // move is failed all the same: the person cannot have it).
    int code = errno;
    Error movedBack;
    if (!renameWithoutReplacing(to, from, &movedBack)) {
        code = movedBack.code;
    }
    return failWith(error, code);
}

FileDescriptor makeFolderIn(int parent, const std::string& name, mode_t mode) {
    if (::mkdirat(parent, name.c_str(), mode) != 0) {
        return {};
    }
    if (const FolderMakingTesting::Seen seen = afterMade.load()) {
        seen(parent, name.c_str());
    }
    // Until it is open, the person may have put anything at its name: a
    // link is not followed, and anything but a folder is not what was made.
    FileDescriptor made(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.isOpen()) {
        if (errno == ELOOP || errno == ENOTDIR) {
            errno = EEXIST;
        }
        return {};
    }
    if (!giveMadeFolder(made.get(), parent)) {
        if (errno != EEXIST) {
            removeNotGiven(parent, name, made.get());
        }
        return {};
    }
    return made;
}

FileDescriptor makeFolder(const std::string& path, mode_t mode) {
    const FileDescriptor folder = openFolderOf(path);
    return folder.isOpen() ? makeFolderIn(folder.get(), nameOf(path), mode) : FileDescriptor();
}

bool makeFolders(const std::string& given, mode_t mode) {
    std::string standing = withoutEndingSlashes(given);
    if (standing.empty()) {
        errno = ENOENT;
        return false;
    }
    // The deepest folder on the way that stands, and the names below it.
    std::vector<std::string> missing;
    FileDescriptor at;
    for (;;) {
        at = FileDescriptor(::open(standing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (at.isOpen()) {
            break;
        }
        if (errno != ENOENT || standing == "/" || standing == ".") {
            return false;
        }
        const auto slash = standing.rfind('/');
        if (const std::string name = nameOf(standing); !name.empty()) {
            missing.push_back(name);
        }
        standing = slash == std::string::npos ? "." : standing.substr(0, slash == 0 ? 1 : slash);
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        FileDescriptor next = makeFolderIn(at.get(), *name, mode);
        if (next.isOpen()) {
            // What is written into it lasts with it.
            syncFolder(at.get());
        } else if (errno == EEXIST) {
            // Made meanwhile by another, or something else there: entered as
            // the kernel enters it, a link followed.
            next = FileDescriptor(::openat(at.get(), name->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!next.isOpen()) {
                return false;
            }
        } else {
            return false;
        }
        at = std::move(next);
    }
    return true;
}

FileDescriptor makeFileIn(int parent, const std::string& name, int flags, mode_t mode) {
    FileDescriptor file(::openat(parent, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.isOpen() && !giveToFolderOwner(file.get(), parent)) {
        removeNotGiven(parent, name, file.get());
        return {};
    }
    return file;
}

FileDescriptor makeFile(const std::string& path, int flags, mode_t mode) {
    const FileDescriptor folder = openFolderOf(path);
    return folder.isOpen() ? makeFileIn(folder.get(), nameOf(path), flags, mode) : FileDescriptor();
}

bool makeLink(const std::string& target, const std::string& path) {
    const FileDescriptor folder = openFolderOf(path);
    const std::string name = nameOf(path);
    if (!folder.isOpen() || ::symlinkat(target.c_str(), folder.get(), name.c_str()) != 0) {
        return false;
    }
    // The link itself, reached as the folder was made (see makeFolderIn()).
    const FileDescriptor link(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!link.isOpen() || ::fstat(link.get(), &status) != 0) {
        return false;
    }
    const auto isItTheOneMade = [&] {
        if (!S_ISLNK(status.st_mode)) {
            errno = EEXIST;
            return false;
        }
        return true;
    };
    if (!give(link.get(), status, folder.get(), isItTheOneMade)) {
        if (errno != EEXIST) {
            removeNotGiven(folder.get(), name, link.get());
        }
        return false;
    }
    return true;
}

void FolderMakingTesting::setAfterMade(Seen seen) { afterMade.store(seen); }

}  // namespace platform::foundation
