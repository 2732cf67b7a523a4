#include "platform/foundation/copy_into_folder.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/folder_entries.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/mount_answers.h"
#include "platform/foundation/sync_batch.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/write_records.h"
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

// The entries below `from` that a copy into a folder that stands takes:
// every one it lacks, or those alone that `only` names (paths below
// `from`).
class Selection {
public:
    explicit Selection(const std::vector<fs::path>* only) : only_(only) {}

    // Whether the lacking entry `entry` is copied.
    bool takes(const fs::path& entry) const {
        return only_ == nullptr || std::any_of(only_->begin(), only_->end(), [&entry](const fs::path& named) {
                   return named.lexically_normal() == entry;
               });
    }

    // Whether the copy goes down into the folder `entry`, which stands in
    // both.
    bool entersFolder(const fs::path& entry) const {
        return only_ == nullptr || std::any_of(only_->begin(), only_->end(), [&entry](const fs::path& named) {
                   const fs::path below = named.lexically_normal().lexically_relative(entry);
                   return !below.empty() && *below.begin() != "." && *below.begin() != "..";
               });
    }

private:
    const std::vector<fs::path>* only_;
};

// Copies into `staging`, at the same path, every entry below `relative` of
// `from` that `to` lacks and `selection` takes, going down into the
// folders that both hold.
bool stageMissing(const fs::path& from, const fs::path& to, const fs::path& staging, const fs::path& relative,
                  const Selection& selection, TreeCopy& copier, std::vector<Staged>& staged, std::error_code& ec) {
    for (fs::directory_iterator it(from / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = relative / it->path().filename();
        struct stat there {};
        if (::lstat((to / entry).c_str(), &there) == 0) {
            std::error_code statusError;
            if (S_ISDIR(there.st_mode) && it->is_directory(statusError) && !it->is_symlink(statusError) &&
                selection.entersFolder(entry) &&
                !stageMissing(from, to, staging, entry, selection, copier, staged, ec)) {
                return false;
            }
            continue;
        }
        if (errno != ENOENT) {
            ec.assign(errno, std::generic_category());
            return false;
        }
        if (!selection.takes(entry)) {
            continue;
        }
        // Its folder in the staging folder, of a name that its file system
        // took already.
        if (!makeFolders((staging / relative).string())) {
            ec.assign(errno, std::generic_category());
            return false;
        }
        if (!copier.add(it->path(), staging / entry, ec, entry)) {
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
        if (moveGivingToFolderOwner(copy.string(), place.string(), &failure) || failure.code == EEXIST) {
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
    const bool madeHere = makeFolder(place.string(), bits | S_IRWXU).isOpen();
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

// Whether a folder renamed on the file system of the folder open at
// `folder` keeps what it holds: asked once for each mount (see
// mount_answers.h), in a folder of the writer's own made there. fusefat
// 0.1a loses it, and the space it took. Asked of a folder that holds one
// empty file, which takes no space, by a listing: a look by name may be
// answered by the kernel, which moved the names it knows along.
bool renamedFoldersKeepTheirEntries(int folder) {
    return askMount(folder, "renamed folders keep their entries", [folder] {
        const auto staging = StagingFolder::createIn(folder);
        if (!staging) {
            return MountAnswer{false, false};
        }
        const int in = staging->fd();
        const FileDescriptor probe = makeFolderIn(in, "probe", 0700);
        if (!probe.isOpen()) {
            return MountAnswer{false, false};
        }
        FileDescriptor entry = makeFileIn(probe.get(), "entry", O_WRONLY, 0600);
        if (!entry.isOpen() || !entry.close() || ::renameat(in, "probe", in, "renamed probe") != 0) {
            return MountAnswer{false, false};
        }
        const FileDescriptor renamed(::openat(in, "renamed probe", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto listed = renamed.isOpen() ? entryNames(renamed.get()) : std::nullopt;
        return listed ? MountAnswer{!listed->empty(), true} : MountAnswer{false, false};
    });
}

// Where a renamed folder loses what it holds: copies of every entry below
// `relative` of `from` that `to` lacks and `selection` takes, going down
// into the folders both hold, written at their places as cp writes them
// (see TreeCopy), each folder made in place before it is filled, and a
// folder that stands there by now filled too. Each file to be written is
// noted in `planned` (its source, its place) before any is.
void planMissing(const fs::path& from, const fs::path& to, const fs::path& relative, const Selection& selection,
                 std::vector<Staged>& planned, std::error_code& ec) {
    for (fs::directory_iterator it(from / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = relative / it->path().filename();
        std::error_code statusError;
        const bool folder = it->is_directory(statusError) && !it->is_symlink(statusError);
        struct stat there {};
        if (::lstat((to / entry).c_str(), &there) == 0) {
            if (folder && S_ISDIR(there.st_mode) && selection.entersFolder(entry)) {
                planMissing(from, to, entry, selection, planned, ec);
            }
            continue;
        }
        if (errno != ENOENT) {
            ec.assign(errno, std::generic_category());
            return;
        }
        if (!selection.takes(entry)) {
            continue;
        }
        planned.push_back({it->path(), to / entry});
        if (folder) {
            planMissing(from, to, entry, Selection(nullptr), planned, ec);
        }
    }
}

// Whether the folder `place` lists an entry of exactly its name: one that
// stands there by now (another start's), where EEXIST could also say that
// the file system takes the name for another's.
bool listsItsOwnName(const fs::path& place) {
    const FileDescriptor folder(::open(place.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto names = folder.isOpen() ? entryNames(folder.get()) : std::nullopt;
    return names && std::find(names->begin(), names->end(), place.filename().string()) != names->end();
}

// Writes the planned copies of entries of `from` at their places (see
// planMissing()) and puts them on the disk, a folder made in place given
// its source's bits under the umask once it is filled, as cp gives them.
// A record of the files (see write_records.h), of the folder open at
// `recordFolder` (`recordPath`, above every place), on the disk before the
// first, has the next start that uses that folder remove one that a writer
// killed outright, a power cut, or a failure left cut short; the next
// completion writes it whole. An entry whose name is refused is noted in `refused` (as the path
// below `from`), with what was planned below it; one that another start
// put there meanwhile is left to it.
bool writeInPlace(const fs::path& from, const std::vector<Staged>& planned, int recordFolder,
                  const fs::path& recordPath, std::vector<RefusedName>* refused, Error* error) {
    WriteRecord::Fields fields;
    std::vector<std::pair<fs::path, FileIdentity>> files;  // each file's place, with what it is to hold
    for (const Staged& copy : planned) {
        struct stat source {};
        if (::lstat(copy.copy.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
            continue;
        }
        const auto identity = identityOf(AT_FDCWD, copy.copy.string());
        if (!identity) {
            return failWith(error, errno);
        }
        fields.emplace_back("file", copy.place.lexically_relative(recordPath).string());
        fields.emplace_back("source", fs::absolute(copy.copy).string());
        fields.emplace_back("made", identityField(*identity));
        files.emplace_back(copy.place, *identity);
    }
    // Where none can be kept, the copies are written unrecorded.
    auto record = WriteRecord::write(recordFolder, WriteRecord::Kind::copy, fields, true);
    if (record) {
        afterWriterStep("copies recorded");
    }
    // A copy that a failure (a full disk) cut short is left to the record
    // as a killed writer's is.
    const auto failed = [&](int code) {
        if (record && std::any_of(files.begin(), files.end(), [](const auto& file) {
                const auto held = identityOf(AT_FDCWD, file.first.string());
                return held && *held != file.second;
            })) {
            record->keep();
        }
        return failWith(error, code);
    };
    TreeCopy copier(refused);
    std::vector<std::pair<fs::path, mode_t>> made;  // folders made here, with the bits they are to have
    std::vector<fs::path> leftOut;                  // folders whose names are refused
    for (const Staged& copy : planned) {
        const fs::path as = copy.copy.lexically_relative(from);
        if (std::any_of(leftOut.begin(), leftOut.end(), [&](const fs::path& folder) {
                return copy.place.string().starts_with(folder.string() + "/");
            })) {
            continue;
        }
        struct stat source {};
        if (::lstat(copy.copy.c_str(), &source) != 0) {
            return failed(errno);
        }
        if (S_ISDIR(source.st_mode)) {
            if (const FileDescriptor folder = makeFolder(copy.place.string(), (source.st_mode & 0777) | S_IRWXU);
                folder.isOpen()) {
                struct stat placed {};
                if (::fstat(folder.get(), &placed) != 0) {
                    return failed(errno);
                }
                // What the umask left of its source's bits.
                made.emplace_back(copy.place, placed.st_mode & 07777 & ~(S_IRWXU & ~source.st_mode));
                continue;
            }
            const int code = errno;
            struct stat there {};
            if (code == EEXIST && ::lstat(copy.place.c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
                listsItsOwnName(copy.place)) {
                continue;  // another start's, filled as the plan goes on
            }
            if (refused == nullptr || !refusesName(code)) {
                return failed(code);
            }
            refused->push_back({as, std::error_code(code, std::generic_category())});
            leftOut.push_back(copy.place);
            continue;
        }
        std::error_code ec;
        const std::size_t refusedBefore = refused == nullptr ? 0 : refused->size();
        if (!copier.add(copy.copy, copy.place, ec, as)) {
            return failed(ec.value());
        }
        if (refused != nullptr && refused->size() > refusedBefore && refused->back().why.value() == EEXIST &&
            listsItsOwnName(copy.place)) {
            refused->pop_back();  // another start's
        }
        afterWriterStep("copy written");
    }
    std::error_code ec;
    if (!copier.finish(ec)) {
        return failed(ec.value());
    }
    // The folders made here hold their entries on the disk by now; the
    // folders they were made in, not yet.
    SyncBatch syncs;
    std::vector<fs::path> holding;
    for (const auto& [folder, bits] : made) {
        struct stat placed {};
        if (::lstat(folder.c_str(), &placed) == 0 && (placed.st_mode & 07777) != bits && !setFolderBits(folder, bits)) {
            return failed(errno);
        }
        if (std::find(holding.begin(), holding.end(), folder.parent_path()) == holding.end()) {
            holding.push_back(folder.parent_path());
            syncs.addFolder(folder.parent_path().string());
        }
    }
    if (!syncs.finish()) {
        return failed(errno);
    }
    if (record) {
        record->remove();
    }
    return true;
}

}  // namespace

bool copyIntoFolder(const fs::path& from, const fs::path& given, std::vector<RefusedName>* refused, Error* error,
                    const std::vector<fs::path>* only) {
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
    // they are renamed within its file system, wherever a link leads; that
    // file system is asked about in the folder above, which holds fewer
    // names, where it is that one's.
    const std::string home = filling ? to.string() : folderOf(to.string());
    struct stat above {};
    const bool sameFileSystem =
        !filling || (::stat(folderOf(to.string()).c_str(), &above) == 0 && above.st_dev == there.st_dev);
    const FileDescriptor at(
        ::open((sameFileSystem ? folderOf(to.string()) : home).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.isOpen()) {
        return failWith(error, errno);
    }
    if (!renamedFoldersKeepTheirEntries(at.get())) {
        std::vector<Staged> planned;
        std::error_code ec;
        if (!filling) {
            planned.push_back({from, to});
        }
        planMissing(from, to, {}, Selection(filling ? only : nullptr), planned, ec);
        if (ec) {
            return failWith(error, ec.value());
        }
        const FileDescriptor parent(::open(to.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return parent.isOpen() ? writeInPlace(from, planned, parent.get(), to.parent_path(), refused, error)
                               : failWith(error, errno);
    }
    const auto staging = StagingFolder::create(home, error);
    if (!staging) {
        return false;
    }
    TreeCopy copier(refused);
    std::vector<Staged> staged;
    std::error_code ec;
    if (filling) {
        stageMissing(from, to, staging->path(), {}, Selection(only), copier, staged, ec);
    } else if (copier.add(from, fs::path(staging->path()) / to.filename(), ec)) {
        staged.push_back({fs::path(staging->path()) / to.filename(), to});
    }
    if (ec || !copier.finish(ec)) {
        return failWith(error, ec.value());
    }
    // A new folder takes its place in one step: on a slow file system (a
    // FUSE server's), a step a file adds up.
    if (!filling && !staged.empty()) {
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
        afterWriterStep("copy put in place");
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
