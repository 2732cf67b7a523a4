// FileEnumerator's download of one file into the application group's container.
#include "common/files/file_enumerator.h"

#include "common/persistent_app_data.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/url_request.h"
#include "platform/foundation/url_session.h"
#include "platform/line_sink.h"

namespace zov {

using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::foundation::URLRequest;
using platform::foundation::URLResponse;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using platform::printLine;

namespace {

// Printed last by finish() for failures and successes alike, so it marks the end of one download's
// messages and says nothing about how it went.
constexpr const char* kClosingLine = "Asynchroner Download...";

// Puts the downloaded file at `destination`: a copy beside it first, then a
// rename over the old file, so an old file is replaced whole or not at all.
void install(const URL& temporaryFile, const URL& destination) {
    FileManager& files = FileManager::defaultManager();
    // The check only chooses whether this message is printed. The old file stays where it is until
    // replaceItem() below puts the new one in its place.
    if (files.fileExists(destination.path())) {
        printLine("Eine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...");
    }
    // The staging file shares the destination's folder, so the final step stays within one volume.
    // For download.zip the name is ".download.zip." followed by a unique string, which keeps two
    // overlapping downloads from writing to the same staging file.
    const URL staging = destination.deletingLastPathComponent().appendingPathComponent(
        "." + destination.lastPathComponent() + "." +
        platform::foundation::ProcessInfo::processInfo().globallyUniqueString());
    Error error;
    // The replacement is tried only after a complete copy, and `error` describes whichever of the
    // two steps failed. In both cases the staging file is cleaned up below.
    if (!files.copyItem(temporaryFile, staging, &error) || !files.replaceItem(destination, staging, &error)) {
        // A copy cut short (a full disk) leaves part of the file behind.
        if (files.fileExists(staging.path())) {
            files.removeItem(staging);
        }
        printLine("FEHLER: Die Datei konnte nicht in das Zielverzeichnis '" + destination.absoluteString() +
                  "' kopiert werden. " + error.localizedDescription);
        return;
    }
    printLine("Temporäre Download Datei kopiert nach: '" + destination.absoluteString() + "'.");
    if (files.fileExists(destination.path())) {
        printLine("Download nach '" + destination.path() + "' war erfolgreich.");
    } else {
        printLine("FEHLER: Download Datei nicht am Ziel vorhanden.");
    }
}

// Runs inside the completion handler and does its copying before returning. That matters because
// URLSession keeps the temporary file at `location` only until the handler returns, so this work
// must not be moved to a later queue block.
void finish(const URL& source, const URL& destination, const std::optional<URL>& location,
            const std::optional<URLResponse>& response, const std::optional<Error>& error) {
    if (!location || error) {
        printLine("FEHLER: Während des Downloads der Datei (" + source.absoluteString() +
                  ") ist folgender Fehler aufgetreten: %@ " +
                  (error ? error->localizedDescription : "(keine Beschreibung verfügbar)"));
    } else if (response && response->isHTTP()) {
        // Dereferencing the status code relies on the isHTTP() test in the branch condition.
        const int status = *response->httpStatusCode;
        printLine("Die Datei (" + source.absoluteString() + ") wurde als '" + location->absoluteString() +
                  "' heruntergeladen mit Status Code: " + std::to_string(status));
        // Only a whole file replaces an older one: not an error page, not a
        // part (206) and not an empty answer (204).
        if (status == 200) {
            install(*location, destination);
        } else {
            printLine("FEHLER: Der Server hat mit Status Code " + std::to_string(status) +
                      " geantwortet, die Datei wird nicht übernommen.");
        }
    }
    printLine(kClosingLine);
}

}  // namespace

void FileEnumerator::downloadFile(const URL& url) {
    printLine("Download von '" + url.absoluteString() + "' wurde gestartet.");
    // The container is looked up before anything is scheduled, so an unavailable group ends here
    // without any network traffic.
    const auto container = defaultFileManager->containerURLForSecurityApplicationGroupIdentifier(
        PersistentAppData::sharedContainer());
    if (!container) {
        printLine("FEHLER: Der Container der Anwendungsgruppe '" + PersistentAppData::sharedContainer() +
                  "' ist nicht verfügbar.");
        return;
    }
    // The name is fixed, whatever the source address is called, so each successful download
    // replaces the one before it.
    const URL destination = container->appendingPathComponent("download.zip");
    // The block runs on the main queue one second later, after this call has returned. It
    // therefore holds copies of both addresses and does not capture the enumerator, which need not
    // outlive the wait.
    platform::dispatch::DispatchQueue::main().asyncAfter(1.0, [source = url, destination] {
        const URLRequest request(source, URLRequest::CachePolicy::useProtocolCachePolicy, 60.0);
        auto session = URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
        // A download task is created suspended, and nothing is fetched until resume() is called.
        session
            ->downloadTask(request,
                           [source, destination](std::optional<URL> location, std::optional<URLResponse> response,
                                                std::optional<Error> error) {
                               finish(source, destination, location, response, error);
                           })
            ->resume();
    });
}

}  // namespace zov
