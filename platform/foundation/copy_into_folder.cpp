#include "platform/foundation/copy_into_folder.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/sync_batch.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

// A copy made in the staging folder, and the place it is for.
struct Staged {
    fs::path copy;
    fs::path place;
};

// Copies into `staging`, at the same path, every entry below `relative` of
// `from` that `to` lacks, going down into the folders that both hold.
bool stageMissing(const fs::path& from, const fs::path& to, const fs::path& staging, const fs::path& relative,
                  TreeCopy& copier, std::vector<Staged>& staged, std::error_code& ec) {
    for (fs::directory_iterator it(from / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = relative / it->path().filename();
        struct stat there {};
        if (::lstat((to / entry).c_str(), &there) == 0) {
            std::error_code statusError;
            if (S_ISDIR(there.st_mode) && it->is_directory(statusError) && !it->is_symlink(statusError) &&
                !stageMissing(from, to, staging, entry, copier, staged, ec)) {
                return false;
            }
            continue;
        }
        if (errno != ENOENT) {
            ec.assign(errno, std::generic_category());
            return false;
        }
        // Its folder in the staging folder, of a name that its file system
        // took already.
        fs::create_directories(staging / relative, ec);
        if (ec || !copier.add(it->path(), staging / entry, ec, entry)) {
            return false;
        }
        staged.push_back({staging / entry, to / entry});
    }
    return !ec;
}

// Sets the permission bits of the folder at `folder`, as setPermissionBits()
// sets a file's: a file system that holds none refuses them, and that is no
// failure. False, with errno set, for any other failure.
bool setFolderBits(const fs::path& folder, mode_t bits) {
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return opened.isOpen() && setPermissionBits(opened.get(), bits);
}

// Gives the staged copy `copy` its place `place`, unless something stands
// there by now: a file or a link is renamed there, a folder is made there
// and filled, and then given the bits its copy has (those of its source,
// under the umask, as cp gives them). A folder that stands there by now
// (another start putting the same copies, which may yet be killed before
// it fills it) gets what it lacks, its bits as they are. The folders filled
// are handed to `syncs`.
bool put(const fs::path& copy, const fs::path& place, SyncBatch& syncs, Error* error) {
    struct stat made {};
    if (::lstat(copy.c_str(), &made) != 0) {
        return true;  // left out: its name is refused
    }
    if (!S_ISDIR(made.st_mode)) {
        Error failure;
        if (renameWithoutReplacing(copy.string(), place.string(), &failure) || failure.code == EEXIST) {
            return true;
        }
        if (error != nullptr) {
            *error = failure;
        }
        return false;
    }
    const mode_t bits = made.st_mode & 07777;
    // Its entries leave it: a copy of a read-only folder is opened to its
    // owner for that, and then dropped.
    if ((bits & S_IRWXU) != S_IRWXU && !setFolderBits(copy, bits | S_IRWXU)) {
        return failWith(error, errno);
    }
    const bool madeHere = ::mkdir(place.c_str(), bits | S_IRWXU) == 0;
    if (!madeHere) {
        struct stat there {};
        if (errno != EEXIST) {
            return failWith(error, errno);
        }
        if (::lstat(place.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) {
            return true;  // something else stands there: left as it is
        }
    }
    std::error_code ec;
    for (fs::directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec)) {
        if (!put(it->path(), place / it->path().filename(), syncs, error)) {
            return false;
        }
    }
    if (ec) {
        return failWith(error, ec.value());
    }
    struct stat placed {};
    if (madeHere && ::lstat(place.c_str(), &placed) == 0 && (placed.st_mode & 07777) != bits &&
        !setFolderBits(place, bits)) {
        return failWith(error, errno);
    }
    syncs.addFolder(place.string());
    return true;
}

// Whether a folder renamed on the file system of the folder `staging` (one
// this process made) keeps what it holds. fusefat loses it, and the space it
// took: there a copy takes its place file by file. Asked of a folder that
// holds one empty file, which takes no space, by a listing: a look by name
// may be answered by the kernel, which moved the names it knows along.
bool renamedFoldersKeepTheirEntries(const fs::path& staging) {
    const fs::path probe = staging / "probe";
    const fs::path renamed = staging / "renamed probe";
    if (::mkdir(probe.c_str(), 0700) != 0) {
        return false;
    }
    FileDescriptor entry(::open((probe / "entry").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!entry.isOpen() || !entry.close() || ::rename(probe.c_str(), renamed.c_str()) != 0) {
        return false;
    }
    std::error_code ec;
    const fs::directory_iterator listed(renamed, ec);
    return !ec && listed != fs::directory_iterator();
}

}  // namespace

bool copyIntoFolder(const fs::path& from, const fs::path& given, std::vector<RefusedName>* refused, Error* error) {
    const fs::path to = given.has_filename() ? given : given.parent_path();  // "Presets/Factory/" names Factory
    // A link there that leads to a folder (the person's presets kept on
    // another disk) is followed as the kernel follows it, and the folder it
    // leads to filled.
    struct stat there {};
    const bool filling = ::stat(to.c_str(), &there) == 0 && S_ISDIR(there.st_mode);
    if (!filling && ::lstat(to.c_str(), &there) == 0) {
        return failWith(error, EEXIST);
    }
    if (!filling && errno != ENOENT) {
        return failWith(error, errno);
    }
    // The copies for a folder that stands there are made in it, so that
    // they are renamed within its file system, wherever a link leads.
    const auto staging = StagingFolder::create(filling ? to.string() : folderOf(to.string()), error);
    if (!staging) {
        return false;
    }
    TreeCopy copier(refused);
    std::vector<Staged> staged;
    std::error_code ec;
    if (filling) {
        stageMissing(from, to, staging->path(), {}, copier, staged, ec);
    } else if (copier.add(from, fs::path(staging->path()) / to.filename(), ec)) {
        staged.push_back({fs::path(staging->path()) / to.filename(), to});
    }
    if (ec || !copier.finish(ec)) {
        return failWith(error, ec.value());
    }
    // A new folder takes its place in one step where the file system lets
    // it: on a slow one (a FUSE server's), a step a file adds up.
    if (!filling && !staged.empty() && renamedFoldersKeepTheirEntries(staging->path())) {
        Error refused;
        struct stat placed {};
        if (moveCopyIntoPlace(staged.front().copy.string(), to.string(), &refused)) {
            return true;
        }
        // A folder that took the place meanwhile (another start's, which
        // may yet be killed before it is full) gets what it lacks below.
        if (refused.code != EEXIST || ::lstat(to.c_str(), &placed) != 0 || !S_ISDIR(placed.st_mode)) {
            if (error != nullptr) {
                *error = refused;
            }
            return false;
        }
    }
    SyncBatch syncs;
    std::vector<fs::path> folders;
    for (const Staged& copy : staged) {
        if (!put(copy.copy, copy.place, syncs, error)) {
            return false;
        }
        if (std::find(folders.begin(), folders.end(), copy.place.parent_path()) == folders.end()) {
            folders.push_back(copy.place.parent_path());
        }
    }
    // Once every entry is in them.
    for (const fs::path& folder : folders) {
        syncs.addFolder(folder.string());
    }
    return syncs.finish() || failWith(error, errno);
}

}  // namespace platform::foundation
