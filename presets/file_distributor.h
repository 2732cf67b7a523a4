#pragma once

#include "platform/foundation/url.h"

#include <optional>
#include <string>

namespace zov {

// Installs the folders that travel read-only in the extension's bundle into
// its documents folder, where the browser and the audio unit work with them:
// the factory presets ("Presets" to "Presets/Factory/") and, on request,
// the "Distribution Folder". An installation happens only when nothing
// stands at the destination yet; the factory presets are also completed
// when their folder lacks the mark of a completed installation.
//
// A copy is made beside the destination under a temporary name and renamed
// into place when complete, so an interrupted or failed copy never leaves a
// partial destination that would block every later installation. (Where a
// renamed folder loses what it holds, as on FAT through Debian 12's
// fusefat, the factory presets are written at their places file by file,
// and a later start removes a preset that an interrupted one left cut
// short, as a record it left says, and completes the folder.) The
// factory presets' mark (".Factory.complete" beside the folder) is written
// once every file is on the disk, and then says so; it names the presets
// that could not be put there (a name the file system refuses, a folder
// the person may not write), which later starts try again, those alone,
// saying so only when they put one there. A preset that the installation made
// and no one has changed since, found empty or unreadable beside a mark
// that does not say so (an earlier version's), is installed again (see
// providePresets()).
//
// Runs synchronously on the calling thread; its lines are logged through
// safeprint().
class FileDistributor {
public:
    // Installs the bundle's "Distribution Folder" as `subfolder` (one path
    // component) of the documents folder; an empty `subfolder` installs
    // nothing. With `recreate`, an existing installation is replaced.
    void provideDistributionFolders(const std::string& subfolder = "", bool recreate = false);

    // Installs the bundle's resource folder `resourceFolder` (one path
    // component) as "Presets/Factory/" of the documents folder, creating
    // "Presets" when needed: every preset the file system takes, each one
    // it refuses said once with why. A folder there without the completion
    // mark gets the entries it lacks, and what it holds is the person's
    // (one that lacks none gets nothing made in it, and one that lacks some
    // and may not be written is said once, by its name); one
    // with the mark, or anything else standing there, is left as it is, but
    // for the presets it installed that hold nothing now (empty, zeros
    // alone, or unreadable, as a power cut leaves a copy that was not on the
    // disk yet) and that no one has changed since the mark was written:
    // those are installed again, where the mark does not say that they were
    // on the disk (an earlier version's); it is made to say so once every
    // one could be looked at, and each that is this user's to install again
    // was. The presets the mark names as not put there are put there once
    // they can be, and the mark names them no more. What the person saved,
    // changed, added or removed there stays as it is. With `remove`, an
    // existing installation is replaced.
    void providePresets(const std::string& resourceFolder = "Presets", bool remove = false);

    // The destination of the last run; absent when it ended before the
    // documents folder was found.
    std::optional<platform::foundation::URL> destinationURL;
};

}  // namespace zov
