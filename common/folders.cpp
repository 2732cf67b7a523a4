/*
 * Creates required directories and keeps the two folder addresses the unit works with. Failures of
 * directory creation go through one helper that logs them and hands the error to the caller. The
 * folder addresses live in function-local statics that getPaths() overwrites and other code reads
 * through references, so they are empty until it has run.
 */
#include "common/folders.h"

#include "common/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_manager.h"

#include <cerrno>

namespace zov {

using platform::foundation::Bundle;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::URL;

namespace {

// Returns false in every case, so that callers can log, report and fail in a single return
// statement. A null `reported` means the caller wants only the log line.
bool creationFailed(std::string_view caller, const URL& url, const Error& error, Error* reported) {
    debugprint(std::string(caller) + " : ERROR: Creating required directory '" + url.path() + "' failed: " +
               error.localizedDescription);
    if (reported != nullptr) {
        *reported = error;
    }
    return false;
}

}  // namespace

bool ensureDirectoryExists(const URL& url, std::string_view caller, Error* reported) {
    auto& manager = FileManager::defaultManager();
    bool isDirectory = false;
    if (manager.fileExists(url.path(), isDirectory)) {
        if (isDirectory) {
            return true;
        }
        // A file in the folder's place: callers would fail writing into it,
        // so this is no success.
        return creationFailed(caller, url, Error::posix(ENOTDIR), reported);
    }
    Error error;
    // Passing true also creates the missing parents. The caller's error object is written only on
    // failure and keeps its old content on success.
    if (manager.createDirectory(url, true, &error)) {
        return true;
    }
    return creationFailed(caller, url, error, reported);
}

// Hands out a reference to the stored value itself, so assigning to the result changes what later
// callers see.
std::optional<URL>& documentsURL() {
    static std::optional<URL> url;
    return url;
}

std::optional<URL>& resourcesURL() {
    static std::optional<URL> url;
    return url;
}

std::optional<URL> lookUpDocumentsURL() {
    const auto documents = FileManager::defaultManager().urls(
        platform::foundation::SearchPathDirectory::documentDirectory,
        platform::foundation::SearchPathDomainMask::userDomainMask);
    // front() needs a non-empty list, hence the test before it.
    return documents.empty() ? std::nullopt : std::optional(documents.front());
}

void getPaths() {
    // The result is stored even when it is absent, so a failed lookup clears an address found
    // earlier instead of leaving a stale one.
    documentsURL() = lookUpDocumentsURL();
    if (!documentsURL()) {
        safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's documents path is nil.");
    } else {
        safeprint("AudioUnitViewController::getPaths() : Audio Unit's documents path is: " +
                  documentsURL()->path());
    }

    resourcesURL() = Bundle::main().resourceURL();
    if (!resourcesURL()) {
        safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's resources path is nil.");
    } else {
        safeprint("AudioUnitViewController::getPaths() : Audio Unit's resources path is: " +
                  resourcesURL()->path());
    }
}

}  // namespace zov
