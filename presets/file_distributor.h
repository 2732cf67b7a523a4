#pragma once

#include "platform/foundation/url.h"

#include <optional>
#include <string>

namespace zov {

// Installs the folders that travel read-only in the extension's bundle into
// its documents folder, where the browser and the audio unit work with them:
// the factory presets ("Presets" to "Presets/Factory/") and, on request,
// the "Distribution Folder". An installation happens only when nothing
// stands at the destination yet.
//
// A copy is made beside the destination under a temporary name and renamed
// into place when complete, so an interrupted or failed copy never leaves a
// partial destination that would block every later installation.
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
    // "Presets" when needed. With `remove`, an existing installation is
    // replaced.
    void providePresets(const std::string& resourceFolder = "Presets", bool remove = false);

    // The destination of the last run; absent when it ended before the
    // documents folder was found.
    std::optional<platform::foundation::URL> destinationURL;
};

}  // namespace zov
