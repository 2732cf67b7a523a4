#include "platform/foundation/copy_into_folder.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/sync_batch.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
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

// Notes in `lacking` every entry below `relative` of `from` that `to`
// lacks, going down into the folders that both hold.
bool findLacking(const fs::path& from, const fs::path& to, const fs::path& relative, std::vector<fs::path>& lacking,
                 std::error_code& ec) {
    for (fs::directory_iterator it(from / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = relative / it->path().filename();
        struct stat there {};
        if (::lstat((to / entry).c_str(), &there) == 0) {
            std::error_code statusError;
            if (S_ISDIR(there.st_mode) && it->is_directory(statusError) && !it->is_symlink(statusError) &&
                !findLacking(from, to, entry, lacking, ec)) {
                return false;
            }
            continue;
        }
        if (errno != ENOENT) {
            ec.assign(errno, std::generic_category());
            return false;
        }
        lacking.push_back(entry);
    }
    return !ec;
}

// Whether `entry` goes down from a folder through names alone: a path that
// could lead out of it, or to it, is none.
bool goesDownByNames(const fs::path& entry) {
    if (entry.empty() || !entry.is_relative() || entry.native().find('\0') != std::string::npos) {
        return false;
    }
    return std::none_of(entry.begin(), entry.end(), [](const fs::path& name) {
        return name.empty() || name == "." || name == "..";
    });
}

// Whether the folder `to` lacks `entry` where the folders that hold it in
// `to` stand (folders, not links to them).
bool lacksWhereItsFolderStands(const fs::path& to, const fs::path& entry) {
    struct stat there {};
    fs::path folder = to;
    for (auto name = entry.begin(); std::next(name) != entry.end(); ++name) {
        folder /= *name;
        if (::lstat(folder.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) {
            return false;
        }
    }
    return ::lstat((to / entry).c_str(), &there) != 0 && errno == ENOENT;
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
// are handed to `syncs`. Where it fails to put an entry into a folder,
// `folder` (where given) names that folder.
bool put(const fs::path& copy, const fs::path& place, SyncBatch& syncs, Error* error, fs::path* folder) {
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
        if (folder != nullptr) {
            *folder = place.parent_path();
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
            if (folder != nullptr) {
                *folder = place.parent_path();
            }
            return failWith(error, errno);
        }
        if (::lstat(place.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) {
            return true;  // something else stands there: left as it is
        }
    }
    std::error_code ec;
    for (fs::directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec)) {
        if (!put(it->path(), place / it->path().filename(), syncs, error, folder)) {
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

// Gives each copy of `staged`, all on the disk, its place as put() gives
// it, up to the first that cannot have it, and puts the entries of the
// folders they went into on the disk once every one is in them: those that
// took their places are on the disk also where the rest could not.
bool putEach(const std::vector<Staged>& staged, Error* error, fs::path* folder) {
    SyncBatch syncs;
    std::vector<fs::path> folders;
    bool putAll = true;
    for (const Staged& copy : staged) {
        if (std::find(folders.begin(), folders.end(), copy.place.parent_path()) == folders.end()) {
            folders.push_back(copy.place.parent_path());
        }
        if (!put(copy.copy, copy.place, syncs, error, folder)) {
            putAll = false;
            break;
        }
    }
    for (const fs::path& filled : folders) {
        syncs.addFolder(filled.string());
    }
    const bool synced = syncs.finish();
    return putAll && (synced || failWith(error, errno));
}

}  // namespace

bool entriesLacking(const fs::path& from, const fs::path& given, std::vector<fs::path>& lacking, Error* error) {
    const fs::path to = given.has_filename() ? given : given.parent_path();
    std::error_code ec;
    lacking.clear();
    if (!findLacking(from, to, {}, lacking, ec)) {
        return failWith(error, ec.value());
    }
    std::sort(lacking.begin(), lacking.end());
    return true;
}

bool copyEntriesIntoFolder(const fs::path& from, const fs::path& given, const std::vector<fs::path>& entries,
                           std::vector<RefusedName>* refused, Error* error, fs::path* folder) {
    const fs::path to = given.has_filename() ? given : given.parent_path();
    std::vector<fs::path> placing;
    for (const fs::path& entry : entries) {
        struct stat source {};
        if (goesDownByNames(entry) && ::lstat((from / entry).c_str(), &source) == 0 &&
            lacksWhereItsFolderStands(to, entry)) {
            placing.push_back(entry);
        }
    }
    if (placing.empty()) {
        return true;
    }
    // Made in the folder filled, so that the copies are renamed within its
    // file system, wherever a link leads.
    const auto staging = StagingFolder::create(to.string(), error);
    if (!staging) {
        if (folder != nullptr) {
            *folder = to;
        }
        return false;
    }
    TreeCopy copier(refused);
    std::vector<Staged> staged;
    std::error_code ec;
    for (const fs::path& entry : placing) {
        const fs::path copy = fs::path(staging->path()) / entry;
        // Its folder in the staging folder, of a name that its file system
        // took already.
        fs::create_directories(copy.parent_path(), ec);
        if (ec || !copier.add(from / entry, copy, ec, entry)) {
            return failWith(error, ec.value());
        }
        staged.push_back({copy, to / entry});
    }
    if (!copier.finish(ec)) {
        return failWith(error, ec.value());
    }
    return putEach(staged, error, folder);
}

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
    if (filling) {
        std::vector<fs::path> lacking;
        return entriesLacking(from, to, lacking, error) && copyEntriesIntoFolder(from, to, lacking, refused, error);
    }
    const auto staging = StagingFolder::create(folderOf(to.string()), error);
    if (!staging) {
        return false;
    }
    TreeCopy copier(refused);
    std::vector<Staged> staged;
    std::error_code ec;
    if (copier.add(from, fs::path(staging->path()) / to.filename(), ec)) {
        staged.push_back({fs::path(staging->path()) / to.filename(), to});
    }
    if (ec || !copier.finish(ec)) {
        return failWith(error, ec.value());
    }
    // A new folder takes its place in one step where the file system lets
    // it: on a slow one (a FUSE server's), a step a file adds up.
    if (!staged.empty() && renamedFoldersKeepTheirEntries(staging->path())) {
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
    return putEach(staged, error, nullptr);
}

}  // namespace platform::foundation
