#include "presets/file_distributor.h"

#include "common/folders.h"
#include "common/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/copy_into_folder.h"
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

// Removes what installations and preset writes killed on their way left in
// the presets folder and in every folder below it (the factory and the user
// presets, and their folders, where a killed rename may have left the
// record of a claim), and finishes or undoes what they recorded there.
void removeAbandonedPresetTemporaries(const URL& presets) {
    std::vector<std::string> folders{presets.path()};
    std::error_code ec;
    for (fs::recursive_directory_iterator it(presets.path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->is_directory(statusError) && !it->is_symlink(statusError)) {
            folders.push_back(it->path().string());
        }
    }
    for (const auto& folder : folders) {
        platform::foundation::removeAbandonedTemporaries(folder);
    }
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

// The file at `path`, opened to be read (never a link's target, never
// waiting for a pipe's writer); not open when it cannot be.
FileDescriptor openToRead(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// What the mark of an installation holds where every preset it stands for
// was on the disk when it was written. An earlier version wrote the mark
// empty, before the presets were on the disk.
constexpr std::string_view kOnTheDisk = "on the disk\n";

// What begins each further line of such a mark: a preset of the set that
// the installation could not put there (its name refused by the file
// system, or one emptied by a power cut that could not be installed again),
// so that the mark vouches for all but those, and no later start tries
// them again in vain.
constexpr std::string_view kNotOnTheDisk = "not on the disk: ";

// The most a mark holds: some hundred names.
constexpr std::size_t kMostMarkBytes = 1 << 20;

// Whether the mark `mark` says that the presets it stands for were on the
// disk when it was written (all but those it names).
bool vouchesForPresets(const URL& mark) {
    const auto bytes = platform::foundation::contentsOfFile(mark, kMostMarkBytes);
    return bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()).starts_with(kOnTheDisk);
}

// Writes the mark `mark` with `bytes`. A mark that cannot be written is
// said: the presets are in place all the same, and the next start, finding
// no mark (or an earlier version's), looks again.
void writeMark(const URL& mark, std::string_view bytes) {
    Error error;
    if (!platform::foundation::writeAtomically(
            mark, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &error)) {
        safeprint(kPresetsLine + "ERROR: Could not mark the presets as installed: " + error.localizedDescription);
    }
}

// Writes the mark `mark` so that it vouches for the presets it stands for
// but `missing` (paths relative to the set), which must be on the disk
// (see vouchesForPresets()). A name is written on one line whatever it
// holds: a backslash as "\\", a line feed as "\n".
void writeVouchingMark(const URL& mark, const std::vector<fs::path>& missing) {
    std::string bytes(kOnTheDisk);
    for (const fs::path& preset : missing) {
        bytes += kNotOnTheDisk;
        for (const char c : preset.string()) {
            bytes += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        bytes += '\n';
    }
    writeMark(mark, bytes);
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
// completed as `mark` says, that hold nothing now (empty, zeros alone, or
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
Inspection inspectInstallation(const URL& source, const URL& destination, const URL& mark, SyncBatch& whole) {
    Inspection found;
    struct stat marked {};
    if (::stat(mark.path().c_str(), &marked) != 0) {
        found.judged = false;
        return found;
    }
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
        FileDescriptor copy = openToRead(installed);
        if (holdsBytes(copy) == true) {
            whole.addFile(std::move(copy));
            continue;
        }
        const auto original = holdsBytes(openToRead(it->path()));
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

// Says which presets were left out as their names are refused, and why.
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
        safeprint(kPresetsLine + "WARNING: The preset '" + name.path.string() + "' was not installed: " + why + ".");
    }
}

// The last line of an installation that put every preset in place but
// `missing`, each said before.
void sayProvided(std::size_t missing) {
    safeprint(missing == 0 ? kPresetsLine + "Presets successfully provided."
                           : kPresetsLine + "WARNING: Presets provided, but for the " + std::to_string(missing) +
                                 " named above.");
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
    removeAbandonedPresetTemporaries(documents.appendingPathComponent("Presets"));

    // An installation counts once it was completed: presets the user deleted
    // from it stay deleted. A folder without the mark is what a copy cut
    // short left behind, or an empty folder made before the first
    // installation could run, or the person's copy of their presets (on a
    // new machine, without the hidden mark): it is completed, keeping what
    // it holds as the person's, whatever that holds, and marked. Anything
    // else standing there (a file, a link) is left alone.
    //
    // Presets of a completed installation that hold nothing now (an
    // earlier version marked it complete before they were on the disk, and
    // the power went) are installed again, and nothing else there is
    // touched. They are looked at only beside a mark that does not vouch for
    // them (see vouchesForPresets()), and then once: when every one could be
    // judged, the mark is made to vouch. So a start reads no preset, and a
    // change that a file system's times do not show (a clock set back, FAT
    // through FUSE, which stamps no change) is taken for none at one start
    // at most. A preset that cannot be installed again is said, and the
    // mark names it, so that it is said once.
    auto& manager = FileManager::defaultManager();
    const URL mark = completionMark(destination);
    bool isFolder = false;
    const bool present = manager.fileExists(destination.path(), isFolder);
    const std::string skipping = kPresetsLine + "NOTE: Presets folder already exist. Skipping installation.";
    if (!remove && present && (!isFolder || exists(mark))) {
        if (!isFolder || vouchesForPresets(mark)) {
            safeprint(skipping);
            return;
        }
        SyncBatch whole;
        const Inspection looked = inspectInstallation(source, destination, mark, whole);
        std::vector<fs::path> failed;
        if (!looked.emptied.empty()) {
            safeprint(kPresetsLine + "NOTE: Presets folder holds empty or unreadable presets. Installing them again.");
            safeprint(kPresetsLine + "The source folder for presets is at: " + source.path());
            safeprint(kPresetsLine + "The destination folder for presets is at: " + destination.path());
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
    if (completing) {
        safeprint(kPresetsLine + "NOTE: Presets folder is not complete. Completing installation.");
    } else if (exists(mark)) {
        manager.removeItem(mark);
    }
    if (!ensureDirectoryExists(destination.deletingLastPathComponent())) {
        safeprint(kPresetsLine + "ERROR: Could not create destination folder for presets.");
        return;
    }
    safeprint(kPresetsLine + "The source folder for presets is at: " + source.path());
    safeprint(kPresetsLine + "The destination folder for presets is at: " + destination.path());
    // A new installation needs its place free: where the removal asked for
    // failed, it fails too. A folder without the mark gets what it lacks.
    std::vector<platform::foundation::RefusedName> refused;
    Error error;
    const bool copied = (completing || !exists(destination) || platform::failWith(&error, EEXIST)) &&
                        platform::foundation::copyIntoFolder(source.path(), destination.path(), &refused, &error);
    if (!copied) {
        safeprint("FileDistributor::providePresets(): ERROR: Could not copy preset files: " +
                  error.localizedDescription);
        return;
    }
    std::sort(refused.begin(), refused.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    sayRefused(refused);
    // Written last, once every copy it stands for is on the disk: without
    // it the next start completes the folder again. It names the presets
    // the file system refused, so that no later start tries them in vain.
    // What a completed folder held before is the person's: the mark is not
    // one to have it looked at (see inspectInstallation()).
    std::vector<fs::path> missing;
    std::transform(refused.begin(), refused.end(), std::back_inserter(missing),
                   [](const auto& name) { return name.path; });
    writeVouchingMark(mark, missing);
    sayProvided(missing.size());
}

}  // namespace zov
