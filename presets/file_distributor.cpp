#include "presets/file_distributor.h"

#include "common/folders.h"
#include "common/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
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
// the presets folder and in the folders directly inside it (the factory
// and the user presets).
void removeAbandonedPresetTemporaries(const URL& presets) {
    platform::foundation::removeAbandonedTemporaries(presets.path());
    std::error_code ec;
    for (fs::directory_iterator it(presets.path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->is_directory(statusError) && !it->is_symlink(statusError)) {
            platform::foundation::removeAbandonedTemporaries(it->path().string());
        }
    }
}

// The mark that an installation of `destination` was completed, written
// after its last file: the hidden file "." + its name + ".complete" beside
// it. Beside, not inside, so that listings of the folder never show it.
URL completionMark(const URL& destination) {
    return destination.deletingLastPathComponent().appendingPathComponent("." + destination.lastPathComponent() +
                                                                          ".complete");
}

// Copies every entry of the folder `source` that the folder `destination`
// lacks, each whole or not at all; entries already there are kept as they
// are.
bool copyMissingItems(const URL& source, const URL& destination, Error& error) {
    const auto names = FileManager::defaultManager().contentsOfDirectory(source.path(), &error);
    if (!names) {
        return false;
    }
    for (const std::string& name : *names) {
        const URL target = destination.appendingPathComponent(name);
        if (!exists(target) && !copyIntoPlace(source.appendingPathComponent(name), target, error)) {
            return false;
        }
    }
    return true;
}

// Whether the file at `path` holds a byte that is not zero: false for one
// of zeros alone or of none, what a power cut leaves of a copy whose bytes
// never reached the disk; none when it cannot be read.
std::optional<bool> holdsBytes(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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

// Whether the mark `mark` says that the presets it stands for were on the
// disk when it was written.
bool vouchesForPresets(const URL& mark) {
    const auto bytes = platform::foundation::contentsOfFile(mark, kOnTheDisk.size());
    return bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == kOnTheDisk;
}

// Writes the mark `mark` with `bytes`. A mark that cannot be written is
// said: the presets are in place all the same, and the next start, finding
// no mark, completes the folder again.
void writeMark(const URL& mark, std::string_view bytes) {
    Error error;
    if (!platform::foundation::writeAtomically(
            mark, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &error)) {
        safeprint("FileDistributor::providePresets() : ERROR: Could not mark the presets as installed: " +
                  error.localizedDescription);
    }
}

// Writes the mark `mark` so that it vouches for the presets it stands for,
// which must be on the disk (see vouchesForPresets()).
void writeVouchingMark(const URL& mark) {
    writeMark(mark, kOnTheDisk);
}

// Makes the mark `mark` of the installation at `destination`, found whole,
// vouch for it, once all that its file system holds is on the disk:
// presets an earlier version installed may not be yet.
void vouchForFoundPresets(const URL& destination, const URL& mark) {
    const FileDescriptor folder(::open(destination.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen() && ::syncfs(folder.get()) == 0) {
        writeVouchingMark(mark);
    }
}

// What a look at an installation found.
struct Inspection {
    // The presets to install again (paths relative to both folders).
    std::vector<fs::path> emptied;
    // Whether every file of the installation could be judged: none was
    // left because it, or its source, could not be looked at now.
    bool judged = true;
};

// The files of an installation of the folder `source` at `destination`,
// completed as `mark` says, that hold nothing now (empty, zeros alone, or
// unreadable: see holdsBytes()) where their source holds bytes. Only what
// the installation made is taken: a file of the source's, at its place in
// the destination, that no one has changed since the mark was written (the
// status of every file the installation made changed before, and anything
// the person saved or did there since changes it again). What the person
// made, changed or removed is left out, whatever it holds.
Inspection inspectInstallation(const URL& source, const URL& destination, const URL& mark) {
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
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(from);
        const fs::path installed = fs::path(destination.path()) / relative;
        struct stat file {};
        if (::lstat(installed.c_str(), &file) != 0) {
            // Gone, or its folder: the person removed it.
            found.judged = found.judged && (errno == ENOENT || errno == ENOTDIR);
            continue;
        }
        if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid() || !changedBeforeMark(file) ||
            holdsBytes(installed) == true) {
            continue;
        }
        const auto original = holdsBytes(it->path());
        if (original == true) {
            found.emptied.push_back(relative);
        }
        found.judged = found.judged && original.has_value();
    }
    found.judged = found.judged && !ec;
    return found;
}

// Copies each of `files` (relative paths) of the folder `source` over its
// emptied installation in `destination`, whole or not at all; false, with
// `error` set, at the first that fails.
bool reinstall(const URL& source, const URL& destination, const std::vector<fs::path>& files, Error& error) {
    return std::all_of(files.begin(), files.end(), [&](const fs::path& file) {
        return platform::foundation::writeCopy(source.appendingPathComponent(file.string()),
                                               destination.appendingPathComponent(file.string()), true, &error);
    });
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
    // installation could run: it is completed, keeping what it holds.
    // Anything else standing there (a file, a link) is left alone. Presets
    // of a completed installation that hold nothing now (an earlier
    // version marked it complete before they were on the disk, and the
    // power went) are installed again, and nothing else there is touched.
    // They are looked at only beside a mark that does not vouch for them
    // (see vouchesForPresets()), and then once: when every one could be
    // judged, the mark is made to vouch. So a start reads no preset, and a
    // change that a file system's times do not show (a clock set back, FAT
    // through FUSE, which stamps no change) is taken for none at one start
    // at most.
    auto& manager = FileManager::defaultManager();
    const URL mark = completionMark(destination);
    bool isFolder = false;
    const bool present = manager.fileExists(destination.path(), isFolder);
    Inspection looked;
    if (!remove && present && (!isFolder || exists(mark))) {
        const bool looking = isFolder && !vouchesForPresets(mark);
        if (looking) {
            looked = inspectInstallation(source, destination, mark);
        }
        if (looked.emptied.empty()) {
            if (looking && looked.judged) {
                vouchForFoundPresets(destination, mark);
            }
            safeprint("FileDistributor::providePresets() : NOTE: Presets folder already exist. Skipping installation.");
            return;
        }
    }
    const std::vector<fs::path>& emptied = looked.emptied;
    if (remove && present) {
        Error error;
        if (!manager.removeItem(destination, &error)) {
            safeprint("FileDistributor::providePresets() : ERROR: Could not remove existing presets: " +
                      error.localizedDescription);
        }
    }
    const bool repairing = !emptied.empty();
    const bool completing = !remove && present && !repairing;
    if (repairing) {
        safeprint("FileDistributor::providePresets() : NOTE: Presets folder holds empty or unreadable presets. "
                  "Installing them again.");
    } else if (completing) {
        safeprint("FileDistributor::providePresets() : NOTE: Presets folder is not complete. Completing installation.");
    } else if (exists(mark)) {
        manager.removeItem(mark);
    }
    if (!ensureDirectoryExists(destination.deletingLastPathComponent())) {
        safeprint("FileDistributor::providePresets() : ERROR: Could not create destination folder for presets.");
        return;
    }
    safeprint("FileDistributor::providePresets() : The source folder for presets is at: " + source.path());
    safeprint("FileDistributor::providePresets() : The destination folder for presets is at: " +
              destination.path());
    Error error;
    const bool copied = repairing    ? reinstall(source, destination, emptied, error)
                        : completing ? copyMissingItems(source, destination, error)
                                     : copyIntoPlace(source, destination, error);
    if (copied) {
        // Written last, once every file it stands for is on the disk (the
        // copies are synced): without it the next start completes the
        // folder again. It vouches for a set installed whole, or repaired
        // where every file could be judged; elsewhere the next start looks
        // at the presets: a completed folder keeps what it held, which an
        // earlier version may have left empty, and a repair that could not
        // judge every file leaves the mark as it was, so that what the
        // person changed since the installation stays theirs.
        if (repairing) {
            if (looked.judged) {
                vouchForFoundPresets(destination, mark);
            }
        } else if (completing) {
            writeMark(mark, {});
        } else {
            writeVouchingMark(mark);
        }
        safeprint("FileDistributor::providePresets() : Presets successfully provided.");
    } else {
        safeprint("FileDistributor::providePresets(): ERROR: Could not copy preset files: " +
                  error.localizedDescription);
    }
}

}  // namespace zov
