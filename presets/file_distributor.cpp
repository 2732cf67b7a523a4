#include "presets/file_distributor.h"

#include "common/folders.h"
#include "common/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/copy_into_folder.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/sync_batch.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zov {

namespace fs = std::filesystem;

using platform::foundation::Bundle;
using platform::foundation::Error;
using platform::foundation::FileDescriptor;
using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;
using platform::foundation::SearchPathDomainMask;
using platform::foundation::StagingFolder;
using platform::foundation::SyncBatch;
using platform::foundation::URL;

namespace {

std::optional<URL> documentsFolder() {
    const auto urls = FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory,
                                                         SearchPathDomainMask::userDomainMask);
    return urls.empty() ? std::nullopt : std::optional(urls.front());
}

bool exists(const URL& url) { return FileManager::defaultManager().fileExists(url.path()); }

// The log lines of the first steps, which each operation words its own way.
struct LocateLines {
    const char* noResources;
    const char* noSource;
    const char* sourceFound;
    const char* noDocuments;
};

struct Locations {
    URL source;
    URL documents;
};

// Finds the resource folder `folderName` in the main bundle and the
// documents folder, logging each step; nullopt when either is missing.
std::optional<Locations> locate(const std::string& folderName, const LocateLines& lines) {
    const auto resources = Bundle::main().resourceURL();
    if (!resources) {
        safeprint(lines.noResources);
        return std::nullopt;
    }
    const URL source = resources->appendingPathComponent(folderName);
    if (!isSinglePathComponent(folderName) || !exists(source)) {
        safeprint(lines.noSource);
        return std::nullopt;
    }
    safeprint(lines.sourceFound + source.path());
    const auto documents = documentsFolder();
    if (!documents) {
        safeprint(lines.noDocuments);
        return std::nullopt;
    }
    return Locations{source, *documents};
}

// What names the lines of providePresets().
const std::string kPresetsLine = "FileDistributor::providePresets() : ";

// Copies the folder `source` to `destination`, which must not exist, so that
// the destination appears complete or not at all. The copy is made in a
// staging folder beside it, a writer's temporary: one that an installation
// killed on its way left behind is removed by the next start.
bool copyIntoPlace(const URL& source, const URL& destination, Error& error) {
    auto& manager = FileManager::defaultManager();
    const auto staging = StagingFolder::create(destination.deletingLastPathComponent().path(), &error);
    if (!staging) {
        return false;
    }
    const URL copy = URL::fileURL(staging->path()).appendingPathComponent(destination.lastPathComponent());
    return manager.copyItem(source, copy, &error) &&
           platform::foundation::moveCopyIntoPlace(copy.path(), destination.path(), &error);
}

// The mark that an installation of `destination` was completed, written
// after its last file: the hidden file "." + its name + ".complete" beside
// it. Beside, not inside, so that listings of the folder never show it.
URL completionMark(const URL& destination) {
    return destination.deletingLastPathComponent().appendingPathComponent("." + destination.lastPathComponent() +
                                                                          ".complete");
}

// Whether the file open at `file` holds a byte that is not zero: false for
// one of zeros alone or of none, what a power cut leaves of a copy whose
// bytes never reached the disk; none when it cannot be read.
std::optional<bool> holdsBytes(const FileDescriptor& file) {
    if (!file.isOpen()) {
        return std::nullopt;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0 ? std::optional(false) : std::nullopt;
        }
        if (std::any_of(chunk, chunk + count, [](char byte) { return byte != 0; })) {
            return true;
        }
    }
}

// What the mark of an installation holds where every preset it stands for
// was on the disk when it was written. An earlier version wrote the mark
// empty, before the presets were on the disk.
constexpr std::string_view kOnTheDisk = "on the disk\n";

// What begins each further line of such a mark: a preset of the set that
// the installation could not put there (its name refused by the file
// system, one emptied by a power cut that could not be installed again, or
// one that a folder the person may not write lacks), so that the mark
// vouches for all but those. A later start tries those alone again, where
// nothing stands at their names, and says nothing unless it puts one there
// (see installNamedAgain()).
constexpr std::string_view kNotOnTheDisk = "not on the disk: ";

// The most a mark holds: some hundred names.
constexpr std::size_t kMostMarkBytes = 1 << 20;

// A name as a mark and the log write it, on one line whatever it holds: a
// backslash as "\\", a line feed as "\n".
std::string escapedName(const fs::path& name) {
    std::string escaped;
    for (const char c : name.string()) {
        escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return escaped;
}

// The name that escapedName() wrote as `escaped`.
fs::path unescapedName(std::string_view escaped) {
    std::string name;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == '\\' || escaped[i + 1] == 'n')) {
            name += escaped[++i] == 'n' ? '\n' : '\\';
        } else {
            name += escaped[i];
        }
    }
    return name;
}

// What a mark says.
struct MarkReading {
    // Whether the presets it stands for were on the disk when it was
    // written (all but those it names).
    bool vouches = false;
    // The presets it names as not on the disk (paths relative to the set).
    std::vector<fs::path> notOnTheDisk;
};

// What stands at the mark's name.
struct MarkFound {
    // Whether it is a mark (see lookAtMark()), and then what it says and
    // its status.
    bool marked = false;
    MarkReading reading;
    struct stat status {};
    // What stands there that is no mark, for a person; empty where nothing
    // does, or a mark.
    std::string other;
};

// Looks at what stands at the name of the mark `mark`, which someone else
// may have put there (a teammate who may write the folder, a stick or a
// backup of another's): a mark is a regular file at that very name that
// reads as this version and earlier ones wrote it, empty (an earlier
// version's) or beginning with kOnTheDisk (lines of another shape after
// it are passed over), or one that this user may not read (another's, taken
// at its word). Nothing else is, nor is it ever written or removed
// as one: what a symbolic link there leads to is never read, a pipe or a
// device there never opened, and a folder there, or a file of other bytes,
// is left as it is.
MarkFound lookAtMark(const URL& mark) {
    MarkFound found;
    struct stat there {};
    if (::lstat(mark.path().c_str(), &there) != 0) {
        return found;  // nothing there, or nothing that can be looked at: no mark can be written either
    }
    if (!S_ISREG(there.st_mode)) {
        found.other = platform::foundation::entryKindName(there.st_mode);
        return found;
    }
    Error error;
    const auto bytes = platform::foundation::contentsOfOwnFile(mark, kMostMarkBytes, &error);
    if (!bytes && (error.code == EACCES || error.code == EPERM)) {
        // Another user's mark that this one may not read (a teammate's,
        // under a umask of 077): taken at its word, as it can be neither
        // read nor written, and what it names is that user's to install.
        found.marked = true;
        found.status = there;
        found.reading.vouches = true;
        return found;
    }
    if (!bytes) {
        found.other = error.code == EFBIG ? "a file larger than a mark"
                                          : "a file that cannot be read: " + error.localizedDescription;
        return found;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!text.empty() && !text.starts_with(kOnTheDisk)) {
        found.other = "a file that holds something else";
        return found;
    }
    found.marked = true;
    found.status = there;
    found.reading.vouches = !text.empty();
    text.remove_prefix(std::min(text.size(), kOnTheDisk.size()));
    while (!text.empty()) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(line.size() + 1, text.size()));
        if (line.starts_with(kNotOnTheDisk)) {
            found.reading.notOnTheDisk.push_back(unescapedName(line.substr(kNotOnTheDisk.size())));
        }
    }
    return found;
}

// Whether the folder `folder`, where a write failed with `code`, may not
// be written: read-only to the person, immutable, or on a read-only file
// system, as the kernel's own check of the folder says too. A refusal that
// it does not confirm (a FUSE server's: fusefat refuses a rename with
// EPERM) is a failure of its own.
bool mayNotBeWritten(const fs::path& folder, int code) {
    const auto refusal = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
    return refusal(code) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0 && refusal(errno);
}

// Writes the mark `mark` with `bytes`. A mark that cannot be written is
// said: the presets are in place all the same, and the next start, finding
// no mark (or an earlier version's), looks again. Where `installed` is
// false (the start put no preset in place), one whose folder may not be
// written is not: the next start looks again as cheaply, and has nothing
// more to say.
void writeMark(const URL& mark, std::string_view bytes, bool installed) {
    Error error;
    if (!platform::foundation::writeOwnFile(
            mark, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &error) &&
        (installed || !mayNotBeWritten(mark.deletingLastPathComponent().path(), error.code))) {
        safeprint(kPresetsLine + "ERROR: Could not mark the presets as installed: " + error.localizedDescription);
    }
}

// Writes the mark `mark` so that it vouches for the presets it stands for
// but `missing` (paths relative to the set), which must be on the disk
// (see lookAtMark()); `installed` as for writeMark().
void writeVouchingMark(const URL& mark, const std::vector<fs::path>& missing, bool installed = true) {
    std::string bytes(kOnTheDisk);
    for (const fs::path& preset : missing) {
        bytes += std::string(kNotOnTheDisk) + escapedName(preset) + '\n';
    }
    writeMark(mark, bytes, installed);
}

// What a look at an installation found.
struct Inspection {
    // The presets to install again (paths relative to both folders).
    std::vector<fs::path> emptied;
    // Whether every preset of the installation could be judged, and every
    // one that needs installing again is this user's to install: none was
    // left because it, or its source, could not be looked at now, nor
    // because it is another user's (who may replace it, keeping it theirs).
    bool judged = true;
};

// The files of an installation of the folder `source` at `destination`,
// completed as the mark of status `marked` says, that hold nothing now (empty, zeros alone, or
// unreadable: see holdsBytes()) where their source holds bytes. Only what
// the installation made is taken: a file of the source's, at its place in
// the destination, that no one has changed since the mark was written (the
// status of every file the installation made changed before, and anything
// the person saved or did there since changes it again). What the person
// made, changed or removed is left out, whatever it holds. That holds for
// the mark of an installation alone, written just after it made its files:
// a folder that was completed held files it did not make, changed before
// its mark. This version marks such a folder so that it is never looked at
// (see providePresets()); an earlier version marked it as it marked an
// installation, and there a preset the person emptied before is taken for
// one the power cut emptied, once. The files the installation made that
// hold their bytes, and the folders that hold them, are handed to `whole`
// to be put on the disk: an earlier version did not.
Inspection inspectInstallation(const URL& source, const URL& destination, const struct stat& marked,
                               SyncBatch& whole) {
    Inspection found;
    const auto changedBeforeMark = [&marked](const struct stat& file) {
        return file.st_ctim.tv_sec < marked.st_mtim.tv_sec ||
               (file.st_ctim.tv_sec == marked.st_mtim.tv_sec && file.st_ctim.tv_nsec <= marked.st_mtim.tv_nsec);
    };
    const fs::path from = source.path();
    const fs::path to = destination.path();
    whole.addFolder(destination.deletingLastPathComponent().path());
    whole.addFolder(to.string());
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->is_symlink(statusError)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(from);
        const fs::path installed = to / relative;
        if (it->is_directory(statusError)) {
            whole.addFolder(installed.string());
            continue;
        }
        if (!it->is_regular_file(statusError)) {
            continue;
        }
        struct stat file {};
        if (::lstat(installed.c_str(), &file) != 0) {
            // Gone, or its folder: the person removed it.
            found.judged = found.judged && (errno == ENOENT || errno == ENOTDIR);
            continue;
        }
        if (!S_ISREG(file.st_mode) || !changedBeforeMark(file)) {
            continue;
        }
        FileDescriptor copy = platform::foundation::openRegularFile(AT_FDCWD, installed.string());
        if (holdsBytes(copy) == true) {
            whole.addFile(std::move(copy));
            continue;
        }
        const auto original = holdsBytes(platform::foundation::openRegularFile(AT_FDCWD, it->path().string()));
        if (!original.has_value()) {
            found.judged = false;
        } else if (*original) {
            if (file.st_uid == ::geteuid()) {
                found.emptied.push_back(relative);
            } else {
                found.judged = false;
            }
        }
    }
    found.judged = found.judged && !ec;
    std::sort(found.emptied.begin(), found.emptied.end());
    return found;
}

// Copies each of `files` (relative paths) of the folder `source` over its
// emptied installation in `destination`, whole or not at all; one that
// fails is said, with why, and the others are copied all the same. The
// ones that could not be.
std::vector<fs::path> reinstall(const URL& source, const URL& destination, const std::vector<fs::path>& files) {
    std::vector<fs::path> failed;
    for (const fs::path& file : files) {
        Error error;
        if (!platform::foundation::writeCopy(source.appendingPathComponent(file.string()),
                                             destination.appendingPathComponent(file.string()), true, &error)) {
            safeprint(kPresetsLine + "ERROR: Could not install the preset '" + file.string() +
                      "' again: " + error.localizedDescription);
            failed.push_back(file);
        }
    }
    return failed;
}

// Says which presets were left out as their names are refused, and why;
// each name on its line, as the mark writes it.
void sayRefused(const std::vector<platform::foundation::RefusedName>& refused) {
    for (const auto& name : refused) {
        std::string why;
        switch (name.why.value()) {
            case ENAMETOOLONG: why = "its name is too long for the file system"; break;
            case EEXIST: why = "the file system takes its name for that of another preset"; break;
            default:
                why = "the file system does not take its name (" + Error::posix(name.why.value()).localizedDescription +
                      ")";
                break;
        }
        safeprint(kPresetsLine + "WARNING: The preset '" + escapedName(name.path) + "' was not installed: " + why + ".");
    }
}

// The last line of an installation that put every preset in place but
// `missing`, each said before.
void sayProvided(std::size_t missing) {
    safeprint(missing == 0 ? kPresetsLine + "Presets successfully provided."
                           : kPresetsLine + "WARNING: Presets provided, but for the " + std::to_string(missing) +
                                 " named above.");
}

// Whether something stands at `name` in the folder `folder`; none where it
// cannot be looked at.
std::optional<bool> stands(const fs::path& folder, const fs::path& name) {
    struct stat there {};
    if (::lstat((folder / name).c_str(), &there) == 0) {
        return true;
    }
    return errno == ENOENT ? std::optional(false) : std::nullopt;
}

// Notes in `lacking` each entry below `relative` of the folder `from` that
// the folder `to` lacks, going down into the folders that both hold: a
// folder it lacks is noted alone. One in a folder the person may not look
// into (a teammate's, who lets no one in) is not known to be there, and is
// noted too: the copy of it then fails as the folder's may. It only looks.
bool findLacking(const fs::path& from, const fs::path& to, const fs::path& relative, std::vector<fs::path>& lacking,
                 std::error_code& ec) {
    for (fs::directory_iterator it(from / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = relative / it->path().filename();
        struct stat there {};
        if (::lstat((to / entry).c_str(), &there) != 0) {
            if (errno != ENOENT && errno != EACCES) {
                ec.assign(errno, std::generic_category());
                return false;
            }
            lacking.push_back(entry);
            continue;
        }
        std::error_code statusError;
        if (S_ISDIR(there.st_mode) && it->is_directory(statusError) && !it->is_symlink(statusError) &&
            !findLacking(from, to, entry, lacking, ec)) {
            return false;
        }
    }
    return !ec;
}

// The entries of the set at `source` that the folder `destination` (or the
// one a link there leads to) lacks, sorted (see findLacking()); none, with
// `error` set, where one could not be looked at.
std::optional<std::vector<fs::path>> entriesLacking(const URL& source, const URL& destination, Error& error) {
    std::vector<fs::path> lacking;
    std::error_code ec;
    if (!findLacking(source.path(), destination.path(), {}, lacking, ec)) {
        error = Error::fromErrorCode(ec);
        return std::nullopt;
    }
    std::sort(lacking.begin(), lacking.end());
    return lacking;
}

// The folder, of `destination` and those in it that hold `entries`, that
// a copy of them failed to write in with `code` as it may not be written
// (see mayNotBeWritten()); none where no such folder is found.
std::optional<fs::path> folderNotToBeWritten(const URL& destination, const std::vector<fs::path>& entries, int code) {
    const fs::path to = destination.path();
    std::vector<fs::path> folders{to.has_filename() ? to : to.parent_path()};  // "Presets/Factory/" names Factory
    for (const fs::path& entry : entries) {
        folders.push_back(folders.front() / entry.parent_path());
    }
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [code](const fs::path& folder) { return mayNotBeWritten(folder, code); });
    return found == folders.end() ? std::nullopt : std::optional(found->lexically_normal());
}

// Whether `entry` goes down from a folder through names alone: a path that
// could lead out of it, or to it, is none.
bool goesDownByNames(const fs::path& entry) {
    if (entry.empty() || !entry.is_relative() || entry.native().find('\0') != std::string::npos) {
        return false;
    }
    return std::none_of(entry.begin(), entry.end(),
                        [](const fs::path& name) { return name.empty() || name == "." || name == ".."; });
}

// Whether the entry `name` of the folder `from` could be put into the
// folder `to`: it goes down through names alone, it is there in `from`,
// nothing stands at its name in `to`, and the folders that hold it stand
// in `to` (folders, not links to them).
bool placeable(const fs::path& from, const fs::path& to, const fs::path& name) {
    struct stat status {};
    if (!goesDownByNames(name) || ::lstat((from / name).c_str(), &status) != 0 || stands(to, name) != false) {
        return false;
    }
    fs::path folder = to;
    for (auto step = name.begin(); std::next(step) != name.end(); ++step) {
        folder /= *step;
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return false;
        }
    }
    return true;
}

// Whether the file `copy` holds the bytes of the file `original`, as far as
// their identities tell (see platform::foundation::identityOf()).
bool isWholeCopy(const fs::path& original, const fs::path& copy) {
    const auto identity = platform::foundation::identityOf(AT_FDCWD, original.string());
    return identity && identity == platform::foundation::identityOf(AT_FDCWD, copy.string());
}

// The lines that say where an installation copies from and to.
void sayWhere(const URL& source, const URL& destination) {
    safeprint(kPresetsLine + "The source folder for presets is at: " + source.path());
    safeprint(kPresetsLine + "The destination folder for presets is at: " + destination.path());
}

// Tries once more to put the presets of `source` that the mark `mark`
// names as not on the disk (`named`) in the folder `destination`, those
// alone and only where nothing stands at their names: the documents moved
// to a disk that takes names their earlier one refused, or a folder that
// could not be written may be now. Nothing is said, and nothing changes,
// unless one is put in place: then each is said, and the mark names it no
// more. Whether one was.
bool installNamedAgain(const URL& source, const URL& destination, const URL& mark,
                       const std::vector<fs::path>& named) {
    const fs::path from = source.path();
    const fs::path to = destination.path();
    std::vector<fs::path> trying;
    std::copy_if(named.begin(), named.end(), std::back_inserter(trying),
                 [&](const fs::path& name) { return placeable(from, to, name); });
    if (trying.empty()) {
        return false;
    }
    // Put as the installation puts the set, so that a disk where a name
    // may not be renamed over (FAT through Debian 12's fusefat) has none.
    std::vector<platform::foundation::RefusedName> refused;
    Error failure;
    const bool put = platform::foundation::copyIntoFolder(from, to, &refused, &failure, &trying);
    // Each placed whole: a folder where the copy was done, a file where it
    // holds its source's bytes.
    std::vector<fs::path> placed;
    std::copy_if(trying.begin(), trying.end(), std::back_inserter(placed), [&](const fs::path& name) {
        const bool wasRefused = std::any_of(refused.begin(), refused.end(),
                                            [&name](const auto& refusal) { return refusal.path == name; });
        std::error_code ec;
        return !wasRefused && stands(to, name) == true &&
               (fs::is_directory(from / name, ec) ? put : isWholeCopy(from / name, to / name));
    });
    if (placed.empty()) {
        return false;  // in vain, as before: the mark says so already
    }
    // What the mark names still: what was not put, but for what stands at
    // its name by now (put before a folder's failure, or by another start
    // meanwhile), and what a folder put now holds that the file system
    // refused (said now, as it was not before: its folder was not there).
    std::vector<fs::path> left;
    std::copy_if(named.begin(), named.end(), std::back_inserter(left), [&placed, &to](const fs::path& name) {
        return std::find(placed.begin(), placed.end(), name) == placed.end() &&
               !(goesDownByNames(name) && stands(to, name) == true);
    });
    std::vector<platform::foundation::RefusedName> newlyRefused;
    for (const auto& name : refused) {
        if (std::find(named.begin(), named.end(), name.path) == named.end()) {
            newlyRefused.push_back(name);
            left.push_back(name.path);
        }
    }
    std::sort(left.begin(), left.end());
    safeprint(kPresetsLine + "NOTE: Presets folder lacks presets that could not be installed before. Installing them.");
    sayWhere(source, destination);
    for (const fs::path& name : placed) {
        safeprint(kPresetsLine + "The preset '" + escapedName(name) + "' was installed.");
    }
    sayRefused(newlyRefused);
    writeVouchingMark(mark, left);
    safeprint(left.empty() ? kPresetsLine + "Presets successfully provided."
                           : kPresetsLine + "WARNING: Presets provided, but for " + std::to_string(left.size()) +
                                 " that could not be installed" +
                                 (failure.code == 0 ? std::string(".") : ": " + failure.localizedDescription + "."));
    return true;
}

}  // namespace

void FileDistributor::provideDistributionFolders(const std::string& subfolder, bool recreate) {
    destinationURL.reset();
    const auto found = locate(
        "Distribution Folder",
        {.noResources = "FileDistributor::ERROR: Resources folder is nil.",
         .noSource = "FileDistributor::ERROR: Resource folder 'Distribution Folder' not found. Resources are "
                     "required.",
         .sourceFound =
             "FileDistributor::provideDistributionFolders(): The distribution resource folder was found at: ",
         .noDocuments =
             "FileDistributor::ERROR: The default documents folder for file distribution could not be found."});
    if (!found) {
        return;
    }
    const auto& [source, documents] = *found;
    destinationURL = documents;
    platform::foundation::removeAbandonedTemporaries(documents.path());
    if (subfolder.empty()) {
        return;
    }
    if (!isSinglePathComponent(subfolder)) {
        safeprint("FileDistributor::provideDistributionFolders(): ERROR: The folder name '" + subfolder +
                  "' is not a single path component.");
        return;
    }
    const URL destination = documents.appendingPathComponent(subfolder);
    destinationURL = destination;

    auto& manager = FileManager::defaultManager();
    if (recreate && exists(destination)) {
        Error error;
        if (!manager.removeItem(destination, &error)) {
            platform::printLine(error.localizedDescription);
        }
    }
    if (exists(destination)) {
        safeprint("FileDistributor::provideDistributionFolders(): The distribution folder for '" + subfolder +
                  "' exists, skipping installation.");
        return;
    }
    safeprint("FileDistributor::provideDistributionFolders(): The required distribution folder at: '" +
              destination.path() + "' will be created.");
    safeprint("The source folder is at: " + source.path());
    safeprint("The destination folder is at: " + destination.path());
    Error error;
    if (!copyIntoPlace(source, destination, error)) {
        safeprint("FileDistributor::provideDistributionFolders(): ERROR: " + error.localizedDescription);
    }
}

void FileDistributor::providePresets(const std::string& resourceFolder, bool remove) {
    destinationURL.reset();
    // The message names 'Presets' whatever folder was asked for.
    const auto found = locate(
        resourceFolder,
        {.noResources = "FileDistributor::providePresets() : ERROR: Resources folder is nil.",
         .noSource = "FileDistributor::providePresets() : ERROR: Resource folder 'Presets' not found. "
                     "Resources are required.",
         .sourceFound = "FileDistributor::providePresets(): The distribution resource folder was found at: ",
         .noDocuments = "FileDistributor::providePresets() : ERROR: The default documents folder for file "
                        "distribution could not be found."});
    if (!found) {
        return;
    }
    const auto& [source, documents] = *found;
    const URL destination = documents.appendingPathComponent("Presets/Factory/");
    destinationURL = destination;
    // What installations and preset writes killed on their way left in the
    // presets folder and every folder below it (the factory and the user
    // presets, and their folders), and what they recorded there.
    platform::foundation::removeAbandonedTemporariesBelow(documents.appendingPathComponent("Presets").path());

    // An installation counts once it was completed: presets the user deleted
    // from it stay deleted. A folder without the mark is what a copy cut
    // short left behind, or an empty folder made before the first
    // installation could run, or the person's copy of their presets (on a
    // new machine, without the hidden mark; or a teammate's folder through
    // a link): it gets what it lacks, keeping what it holds as the
    // person's, whatever that holds, and is marked. One that lacks nothing
    // gets nothing made in it, so that one the person may not write is
    // marked all the same; one that lacks presets and may not be written
    // is said once, by its name (the mark names what it lacks). Anything
    // else standing there (a file, a link) is left alone.
    //
    // Presets of a completed installation that hold nothing now (an
    // earlier version marked it complete before they were on the disk, and
    // the power went) are installed again, and nothing else there is
    // touched. They are looked at only beside a mark that does not vouch for
    // them (see lookAtMark()), and then once: when every one could be
    // judged, the mark is made to vouch. So a start reads no preset, and a
    // change that a file system's times do not show (a clock set back, FAT
    // through FUSE, which stamps no change) is taken for none at one start
    // at most. A preset that cannot be installed again is said, and the
    // mark names it, so that it is said once. Those a mark names are tried
    // again at each start, where nothing stands at their names, and said
    // only when they are put there (see installNamedAgain()).
    auto& manager = FileManager::defaultManager();
    const URL mark = completionMark(destination);
    // What stands at the mark's name may be another's: only a mark is read,
    // written or removed there (see lookAtMark()).
    const MarkFound standing = lookAtMark(mark);
    const bool markable = standing.other.empty();
    if (!markable) {
        safeprint(kPresetsLine + "WARNING: '" + mark.path() + "' is not the mark of the presets' installation (" +
                  standing.other + "): it is left as it is, and the installation is not marked.");
    }
    bool isFolder = false;
    const bool present = manager.fileExists(destination.path(), isFolder);
    const std::string skipping = kPresetsLine + "NOTE: Presets folder already exist. Skipping installation.";
    const std::string couldNotCopy = "FileDistributor::providePresets(): ERROR: Could not copy preset files: ";
    if (!remove && present && (!isFolder || standing.marked)) {
        if (!isFolder) {
            safeprint(skipping);
            return;
        }
        if (standing.reading.vouches) {
            if (!installNamedAgain(source, destination, mark, standing.reading.notOnTheDisk)) {
                safeprint(skipping);
            }
            return;
        }
        SyncBatch whole;
        const Inspection looked = inspectInstallation(source, destination, standing.status, whole);
        std::vector<fs::path> failed;
        if (!looked.emptied.empty()) {
            safeprint(kPresetsLine + "NOTE: Presets folder holds empty or unreadable presets. Installing them again.");
            sayWhere(source, destination);
            failed = reinstall(source, destination, looked.emptied);
        }
        if (whole.finish() && looked.judged) {
            writeVouchingMark(mark, failed);
        }
        if (looked.emptied.empty()) {
            safeprint(skipping);
        } else {
            sayProvided(failed.size());
        }
        return;
    }
    if (remove && present) {
        Error error;
        if (!manager.removeItem(destination, &error)) {
            safeprint(kPresetsLine + "ERROR: Could not remove existing presets: " + error.localizedDescription);
        }
    }
    const bool completing = !remove && present;
    std::vector<fs::path> lacking;
    if (completing) {
        Error error;
        const auto found = entriesLacking(source, destination, error);
        if (!found) {
            safeprint(couldNotCopy + error.localizedDescription);
            return;
        }
        lacking = *found;
        if (lacking.empty()) {
            safeprint(skipping);
            if (markable) {
                writeVouchingMark(mark, {}, false);
            }
            return;
        }
        safeprint(kPresetsLine + "NOTE: Presets folder is not complete. Completing installation.");
    } else if (standing.marked) {
        // The mark of an installation that is gone: the new one is marked
        // once it is on the disk.
        (void)platform::foundation::removeEntryIfStill(AT_FDCWD, mark.path(), standing.status);
    }
    if (!ensureDirectoryExists(destination.deletingLastPathComponent())) {
        safeprint(kPresetsLine + "ERROR: Could not create destination folder for presets.");
        return;
    }
    sayWhere(source, destination);
    // A new installation needs its place free: where the removal asked for
    // failed, it fails too. A folder without the mark gets what it lacks.
    std::vector<platform::foundation::RefusedName> refused;
    Error error;
    const bool copied = (completing || !exists(destination) || platform::failWith(&error, EEXIST)) &&
                        platform::foundation::copyIntoFolder(source.path(), destination.path(), &refused, &error);
    const auto unwritable = copied || !completing ? std::nullopt : folderNotToBeWritten(destination, lacking, error.code);
    if (!copied && !unwritable) {
        safeprint(couldNotCopy + error.localizedDescription);
        return;
    }
    std::sort(refused.begin(), refused.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    sayRefused(refused);
    // Written last, once every copy it stands for is on the disk: without
    // it the next start completes the folder again. It names the presets
    // the file system refused, which later starts try alone (see
    // installNamedAgain()).
    // What a completed folder held before is the person's: the mark is not
    // one to have it looked at (see inspectInstallation()).
    std::vector<fs::path> missing;
    std::transform(refused.begin(), refused.end(), std::back_inserter(missing),
                   [](const auto& name) { return name.path; });
    if (unwritable) {
        // The person's folder, read-only to them: said once, with its name,
        // and the mark names what it lacked (what was put of it before the
        // failure too, not known to be on the disk), which later starts try
        // alone where nothing stands at its name, saying nothing unless they
        // put it there. Where the mark cannot be written either, each start
        // says this line once.
        safeprint(kPresetsLine + "WARNING: The presets that the folder '" + unwritable->string() +
                  "' lacks were not installed: it may not be written (" + error.localizedDescription + ").");
        missing.insert(missing.end(), lacking.begin(), lacking.end());
        std::sort(missing.begin(), missing.end());
        missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
        if (markable) {
            writeVouchingMark(mark, missing, false);
        }
        return;
    }
    if (markable) {
        writeVouchingMark(mark, missing);
    }
    sayProvided(missing.size());
}

}  // namespace zov
