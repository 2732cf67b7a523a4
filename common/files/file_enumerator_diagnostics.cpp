// FileEnumerator's diagnostics report.
#include "common/files/file_enumerator.h"

#include "common/text_extensions.h"
#include "platform/foundation/bundle.h"
#include "platform/line_sink.h"

#include <array>
#include <vector>

namespace zov {

using platform::foundation::Bundle;
using platform::foundation::Error;
using platform::foundation::SearchPathDirectory;
using platform::foundation::SearchPathDomainMask;
using platform::foundation::URL;
using platform::printLine;

namespace {

// An empty optional is printed as "nil", so a heading in the report is still followed by a line of
// its own.
std::string describe(const std::optional<URL>& url) { return url ? url->absoluteString() : "nil"; }
std::string describe(const std::optional<std::string>& path) { return path ? *path : "nil"; }

// One row of the table of system folders. `number` is cast to SearchPathDirectory when the report
// runs, so it has to be a value of that enumeration. Two rows carry 9, and its folders are
// therefore printed twice, under both labels. The array's size is written out: a row more does not
// compile, a row less leaves an entry with a null label.
struct SystemFolder {
    const char* label;
    unsigned number;
};

// The labels stand exactly as the report has always printed them.
constexpr std::array<SystemFolder, 26> kSystemFolders{{
    {"Dokumenten Ordner: ", 9},
    {"Application Ordner: ", 1},
    {"Demo Ordner: ", 2},
    {"Entwickler Application Ordner: ", 3},
    {"Administrativer Ordner: ", 4},
    {"Bibliotheks Ordner: ", 5},
    {"Entwickler Ordner: ", 6},
    {"Nutzer Ordner: ", 7},
    {"Dokumentations Ordner: ", 8},
    {"Dokument Ordner", 9},
    {"Core Service Ordner: ", 10},
    {"Autosaved Information Ordner: ", 11},
    {"Desktop Ordner: ", 12},
    {"Cache Ordner: ", 13},
    {"Application Support Ordner: ", 14},
    {"Downloads Ordner: ", 15},
    {"Eingabemethoden Ordner: ", 16},
    {"Filme Ordner: ", 17},
    {"Musik Ordner: ", 18},
    {"Bilder Ordner: ", 19},
    {"Druckerbeschreibungen Ordner: ", 20},
    {"Gemeinsamer Öffentlicher Ordner: ", 21},
    {"Eigenschaftsdialog Ordner: ", 22},
    {"Element Austausch Ordner: ", 99},
    {"Alle Application Ordner: ", 100},
    {"Alle Resourcen Ordner : ", 101},
}};

}  // namespace

std::string FileEnumerator::formatNumber(std::int64_t number) {
    return number >= 10 ? std::to_string(number) : "0" + std::to_string(number);
}

// `item` may be a name or a deeper relative path such as "Images/icon.png", as a walk delivers it.
// The method goes on when the item is missing or unreadable, so the printed answers show which
// queries failed. It reads from the file manager and leaves `fileTree` alone.
void FileEnumerator::examineFile(const std::string& item, const std::string& path) {
    const std::string full = path + "/" + item;
    printLine(" ");
    printLine(item);
    printLine(full);
    printLine(" - file exists: " + describe(fileManager->fileExists(full)));
    bool isDirectory = false;
    // Called in a statement of its own because `isDirectory` is filled by the call. Inside the
    // printing expression below, the flag could be read before it was set, as the operands of +
    // have no fixed order.
    const bool exists = fileManager->fileExists(full, isDirectory);
    printLine(" - file exist / is directory: " + describe(exists) + " / " + describe(isDirectory));
    printLine(" - file is writable: " + describe(fileManager->isWritableFile(full)));
    printLine(" - file is readeble: " + describe(fileManager->isReadableFile(full)));
    printLine(" - file is executable: " + describe(fileManager->isExecutableFile(full)));
    printLine(" - file is deletable: " + describe(fileManager->isDeletableFile(full)));
    Error error;
    const auto attributes = fileManager->attributesOfItem(full, &error);
    // `error` is looked at only when no attributes came back.
    printLine(attributes ? platform::foundation::describe(*attributes) : error.debugDescription());
}

// Prints a heading and then the value under it, section by section. The order matters for the file
// manager's state: enumerate(), near the end, makes the resource folder current. The current
// folder printed at the top is thus the one from before, and a second run on the same enumerator
// shows the resource folder there once that listing has entered it.
void FileEnumerator::testFileManager() {
    printLine("Der temporäre Ordner ist: ");
    printLine(fileManager->temporaryDirectory().absoluteString());
    printLine("Das momentane Wurzelverzeichnis ist: ");
    printLine(fileManager->currentDirectoryPath());

    printLine("Die Resourcen befinden sich im Ordner: ");
    printLine(describe(Bundle::main().resourceURL()));
    printLine(describe(Bundle::main().resourcePath()));
    printLine("Der Hauptordner ist: ");
    printLine(Bundle::main().bundleURL().absoluteString());
    printLine(Bundle::main().bundlePath());
    printLine("Die Identifikation ist: ");
    // The name in brackets tells which query gave nothing, so an absent value differs from an
    // empty one.
    printLine(Bundle::main().bundleIdentifier().value_or("empty (bundleIdentifier)"));
    printLine("Die Hauptklasse ist: ");
    printLine(Bundle::main().principalClass().value_or("empty (principalClass)"));
    const auto info = Bundle::main().infoDictionary();
    // The dictionary is wrapped in a property list value to get its text form.
    printLine(info ? platform::plist::Value(*info).description()
                   : "empty (infoDictionary)");
    printLine("Die ausführbare Datei ist: ");
    printLine(describe(Bundle::main().executableURL()));
    printLine(describe(Bundle::main().executablePath()));
    printLine("Private Rahmenwerke sind in: ");
    printLine(Bundle::main().privateFrameworksURL().absoluteString());
    printLine(Bundle::main().privateFrameworksPath());
    printLine("Gemeinsame Rahmenwerke sind in: ");
    printLine(Bundle::main().sharedFrameworksURL().absoluteString());
    printLine(Bundle::main().sharedFrameworksPath());
    printLine("Die Plugins befinden sich in: ");
    printLine(Bundle::main().builtInPlugInsURL().absoluteString());
    printLine(Bundle::main().builtInPlugInsPath());
    printLine("Der Ordner für den gemeisamen Support ist: ");
    printLine(Bundle::main().sharedSupportURL().absoluteString());
    printLine(Bundle::main().sharedSupportPath());
    printLine("Die AppStore Quittungen liegen in: ");
    printLine(Bundle::main().appStoreReceiptURL().absoluteString());

    // Without a resource folder the steps on it have nothing to look at;
    // above all, no listing may run on some other folder in its place.
    const auto resources = Bundle::main().resourcePath();
    printLine("Der Inhalt des 'Resources' Ordners ist: ");
    if (resources) {
        Error error;
        // The first of three listings of the same folder: this one gives the direct entries, the
        // two after it go down the whole sub-tree.
        const auto names = fileManager->contentsOfDirectory(*resources, &error);
        printLine(names ? describeList(*names) : error.debugDescription());
    } else {
        printLine("nil");
    }
    printLine("Komplette Struktur des 'Resources' Ordners ist: ");
    // This query reports no reason for a failure, so a missing resource folder and a failed
    // listing both end in the same "empty (subpaths)" line.
    const auto subpaths = resources ? fileManager->subpaths(*resources) : std::nullopt;
    printLine(subpaths ? describeList(*subpaths) : "empty (subpaths)");
    printLine("Alle Pfade des 'Resources' Ordners sind: ");
    if (resources) {
        Error error;
        const auto all = fileManager->subpathsOfDirectory(*resources, &error);
        printLine(all ? describeList(*all) : error.debugDescription());
    } else {
        printLine("nil");
    }
    printLine("Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    // The walk is null when there is no resource folder or it cannot be opened; the loop is then
    // passed over and the report continues.
    if (auto walk = resources ? fileManager->enumerator(*resources) : nullptr) {
        // Nothing is filtered here: a ".DS_Store" or a writer's temporary is examined like any
        // other item, while enumerate() below gives it no node and may remove it.
        while (const auto item = walk->nextObject()) {
            examineFile(*item, *resources);
        }
    }
    // Printed in every case, after a complete walk as well, so it marks the end of this section
    // and not an error.
    printLine("empty (object)");
    if (resources) {
        // Comes after the listings and the examination, which therefore show the folder before any
        // tidying. It replaces the content of `fileTree`. The result is not needed, because a
        // failed listing prints its own line.
        enumerate(*resources);
    }
    printLine("Alle *.png Dateien im 'Resources' Ordners sind: ");
    printLine(describeList(resources ? Bundle::pathsForResources("png", *resources)
                                     : std::vector<std::string>{}));

    printLine("Folgende globale Ordner sind definiert: ");
    for (const auto& [label, number] : kSystemFolders) {
        // Asks the process's file manager, not the enumerator's own. With all domains in the mask
        // one number can give several folders, such as the user's and the system's, hence a list
        // under each label.
        const auto urls = defaultFileManager->urls(static_cast<SearchPathDirectory>(number),
                                                   SearchPathDomainMask::allDomainsMask);
        printLine(label);
        printLine(describeList(urls, [](const URL& url) { return url.absoluteString(); }));
    }
}

}  // namespace zov
