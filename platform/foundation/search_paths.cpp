// FileManager::urls: where the platform's well-known folders lie here.
#include "platform/foundation/file_manager.h"

namespace platform::foundation {

namespace {

using D = SearchPathDirectory;

// Folders below the container folder, as a sandboxed application has them.
std::vector<std::string> userFolders(D directory) {
    // Relative paths without a leading slash, as urls() joins them to the container folder. A
    // directory with no case here, such as userDirectory, gives an empty list and so no URL in the
    // user domain.
    switch (directory) {
        case D::applicationDirectory: return {"Applications"};
        case D::demoApplicationDirectory: return {"Applications/Demos"};
        case D::developerApplicationDirectory: return {"Developer/Applications"};
        case D::adminApplicationDirectory: return {"Applications/Utilities"};
        case D::libraryDirectory: return {"Library"};
        case D::developerDirectory: return {"Developer"};
        case D::documentationDirectory: return {"Library/Documentation"};
        case D::documentDirectory: return {"Documents"};
        case D::autosavedInformationDirectory: return {"Library/Autosave Information"};
        case D::desktopDirectory: return {"Desktop"};
        case D::cachesDirectory: return {"Library/Caches"};
        case D::applicationSupportDirectory: return {"Library/Application Support"};
        case D::downloadsDirectory: return {"Downloads"};
        case D::inputMethodsDirectory: return {"Library/Input Methods"};
        case D::moviesDirectory: return {"Movies"};
        case D::musicDirectory: return {"Music"};
        case D::picturesDirectory: return {"Pictures"};
        case D::sharedPublicDirectory: return {"Public"};
        case D::preferencePanesDirectory: return {"Library/PreferencePanes"};
        case D::allApplicationsDirectory:
            // The same four folders that the single application cases give, handed on in this
            // order.
            return {"Applications", "Applications/Utilities", "Developer/Applications",
                    "Applications/Demos"};
        case D::allLibrariesDirectory: return {"Library", "Developer"};
        default: return {};
    }
}

// Folders of this machine's (prefix /usr/local) or the system's (/usr) software.
std::vector<std::string> prefixFolders(D directory, const std::string& prefix, bool system) {
    switch (directory) {
        case D::applicationDirectory:
        case D::allApplicationsDirectory: return {prefix + "/bin"};
        case D::libraryDirectory: return {prefix + "/share"};
        case D::allLibrariesDirectory: return {prefix + "/share", prefix + "/lib"};
        case D::documentationDirectory: return {prefix + "/share/doc"};
        // Written out rather than built from the prefix, and only for the local domain, so asking
        // for local and system together gives /home once.
        case D::userDirectory:
            if (!system) return {"/home"};
            return {};
        case D::coreServiceDirectory:
            if (system) return {prefix + "/lib"};
            return {};
        case D::printerDescriptionDirectory:
            if (system) return {prefix + "/share/ppd"};
            return {};
        default: return {};
    }
}

}  // namespace

// Collects the folders of each domain whose bit is set, in the fixed order user, local, system. A
// domain without such a folder adds nothing, so the result may be empty. The paths are built from
// fixed names, with no check that the folders exist.
std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask domains) const {
    const auto mask = static_cast<unsigned>(domains);
    std::vector<URL> found;
    const auto add = [&found](const std::vector<std::string>& paths) {
        for (const auto& path : paths) {
            found.push_back(URL::fileURL(path));
        }
    };
    if ((mask & static_cast<unsigned>(SearchPathDomainMask::userDomainMask)) != 0) {
        const std::string home = containerHome();
        // With an empty home the join below would give "/Documents", at the root of the file
        // system, so the user domain is left out instead.
        if (!home.empty()) {
            for (const auto& folder : userFolders(directory)) {
                // A home of "/data/app" and cachesDirectory give "/data/app/Library/Caches".
                found.push_back(URL::fileURL(home + "/" + folder));
            }
        }
    }
    if ((mask & static_cast<unsigned>(SearchPathDomainMask::localDomainMask)) != 0) {
        add(prefixFolders(directory, "/usr/local", false));
    }
    if ((mask & static_cast<unsigned>(SearchPathDomainMask::systemDomainMask)) != 0) {
        // For libraryDirectory with both masks set, /usr/local/share from the step above stands
        // before /usr/share, so a caller that takes the first match prefers this machine's own
        // software.
        add(prefixFolders(directory, "/usr", true));
    }
    return found;
}

}  // namespace platform::foundation
