#include "platform/ui/document_picker.h"

#include "platform/ascii.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/document_picker_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// The platform's error for a file too large to be read.
constexpr int kFileReadTooLargeError = 263;

foundation::Error tooLarge(std::uintmax_t limit) {
    return {"NSCocoaErrorDomain", kFileReadTooLargeError,
            "The file is larger than " + std::to_string(limit) + " bytes"};
}

// Copies the regular file at `source` into a new file `copy` with its
// permission bits under the umask, as cp makes them, reading no more than
// `limit` bytes of it: a larger file is refused before anything is written,
// and one that grows meanwhile once it passes the limit. Other kinds of
// file (a pipe, whose writer could hold the session for good) are refused.
// The copy is on the disk once it is made.
bool copyChosenFile(const std::string& source, const std::string& copy, std::optional<std::uintmax_t> limit,
                    foundation::Error& error) {
    const auto fail = [&error](foundation::Error reason) {
        error = std::move(reason);
        return false;
    };
    foundation::FileDescriptor from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!from.isOpen() || ::fstat(from.get(), &status) != 0) {
        return fail(foundation::Error::posix(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(foundation::Error::posix(S_ISDIR(status.st_mode) ? EISDIR : ENOTSUP));
    }
    const auto tooLong = [&limit](std::uintmax_t bytes) { return limit && bytes > *limit; };
    if (tooLong(static_cast<std::uintmax_t>(status.st_size))) {
        return fail(tooLarge(*limit));
    }
    foundation::FileDescriptor to = foundation::makeFile(copy, O_WRONLY, status.st_mode & 0777);
    if (!to.isOpen()) {
        return fail(foundation::Error::posix(errno));
    }
    std::uintmax_t copied = 0;
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t count = ::read(from.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return fail(foundation::Error::posix(errno));
        }
        if (count == 0) {
            break;
        }
        copied += static_cast<std::uintmax_t>(count);
        if (tooLong(copied)) {
            return fail(tooLarge(*limit));
        }
        if (!foundation::writeAll(to.get(), {chunk, static_cast<std::size_t>(count)})) {
            return fail(foundation::Error::posix(errno));
        }
    }
    // On the disk, and its name in its folder, before it is handed over:
    // an import moves it into the presets and says it was imported.
    if (!foundation::syncAndClose(to)) {
        return fail(foundation::Error::posix(errno));
    }
    foundation::syncFolder(foundation::folderOf(copy));
    return true;
}

// Copies of `urls` in a folder of their own under the temporary folder,
// each beside no other so that each keeps its name; a chosen link is
// copied as what it leads to. Only what `told` lets be imported is copied,
// and files no larger than `limit`. A file that cannot be copied is left
// out, with a line, and told: the original is never handed over in its
// place.
std::vector<foundation::URL> privateCopies(UIDocumentPickerViewController& picker,
                                           const std::shared_ptr<UIDocumentPickerDelegate>& told,
                                           const std::vector<foundation::URL>& urls,
                                           std::optional<foundation::StagingFolder>& inbox) {
    auto& manager = foundation::FileManager::defaultManager();
    const auto cannotCopy = [&](const foundation::URL& url, const foundation::Error& error) {
        printLine("UIDocumentPickerViewController: ERROR: The file '" + url.path() + "' could not be copied: " +
                  error.localizedDescription + ".");
        if (told) {
            told->documentPickerCouldNotImport(picker, url, error);
        }
    };
    // The copies an import killed on its way left there go first.
    const std::string temporaries = manager.temporaryDirectory().path();
    foundation::removeAbandonedTemporaries(temporaries);
    foundation::Error inboxError;
    std::vector<foundation::URL> copies;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (told && !told->documentPickerShouldImport(picker, urls[i])) {
            continue;
        }
        if (!inbox) {
            inbox = foundation::StagingFolder::create(temporaries, &inboxError);
        }
        if (!inbox) {
            cannotCopy(urls[i], inboxError);
            continue;
        }
        // A link chosen stands for what it leads to, and that is copied: a
        // copy of the link would be a way back to the person's file, which
        // a later save of the imported preset would write through.
        auto source = urls[i];
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(source.path(), ec))) {
            const auto target = std::filesystem::canonical(source.path(), ec);
            if (ec) {
                cannotCopy(urls[i], foundation::Error::fromErrorCode(ec));
                continue;
            }
            source = foundation::URL::fileURL(target.string());
        }
        const auto folder = foundation::URL::fileURL(inbox->path()).appendingPathComponent(std::to_string(i));
        const auto copy = folder.appendingPathComponent(urls[i].lastPathComponent());
        foundation::Error error;
        if (!manager.createDirectory(folder, false, &error)) {
            cannotCopy(urls[i], error);
            continue;
        }
        // A folder (picked where folders are opened) is copied whole.
        const std::string from = manager.absolutePath(source.path());
        const bool copied = std::filesystem::is_directory(from, ec)
                                ? manager.copyItem(source, copy, &error)
                                : copyChosenFile(from, copy.path(), picker.maximumFileSize, error);
        if (!copied) {
            cannotCopy(urls[i], error);
            continue;
        }
        copies.push_back(copy);
    }
    return copies;
}

constexpr const char* kFolderType = "public.folder";

// An absolute folder path without "." or "..", and without a slash at the
// end unless it is the root.
std::string normalFolder(const std::string& path) {
    std::string normal =
        std::filesystem::path(foundation::FileManager::defaultManager().absolutePath(path)).lexically_normal();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal.empty() ? "/" : normal;
}

// Where a picker looks first: the person's home folder, written as the
// folders the picker shows are, however $HOME writes it.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return normalFolder(home);
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir == '/') {
        return normalFolder(found->pw_dir);
    }
    return "/";
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return (folder == "/" ? folder : folder + "/") + name;
}

std::string enclosingFolder(const std::string& folder) {
    const auto slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string folderName(const std::string& folder) {
    return folder == "/" ? folder : folder.substr(folder.rfind('/') + 1);
}

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

// The entries of a folder that a picker shows: its folders and regular
// files (links taken for what they lead to), hidden ones left out, in
// the order of the rows. None, with the reason, when it cannot be read.
std::optional<std::vector<PickerEntry>> entriesOf(const std::string& folder, bool filesChoosable,
                                                  foundation::Error* error) {
    const auto names = foundation::FileManager::defaultManager().contentsOfDirectory(folder, error);
    if (!names) {
        return std::nullopt;
    }
    std::vector<PickerEntry> entries;
    for (const auto& name : *names) {
        if (name.starts_with('.')) {
            continue;
        }
        const std::string path = inFolder(folder, name);
        struct stat status {};
        // An entry that cannot be looked at itself is one of a folder that
        // may be listed but not searched: none of what it holds can be
        // opened, and it is no more readable than one that cannot be listed.
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                continue;  // gone since it was listed
            }
            if (error != nullptr) {
                *error = foundation::Error::posix(errno);
            }
            return std::nullopt;
        }
        // A link that leads nowhere is left out.
        if (::stat(path.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            entries.push_back({name, true, 0, false});
        } else if (S_ISREG(status.st_mode)) {
            entries.push_back({name, false, static_cast<std::uintmax_t>(status.st_size), filesChoosable});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        // Letters of either case together.
        return asciiLowercased(a.name) < asciiLowercased(b.name);
    });
    return entries;
}

}  // namespace

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<std::string> documentTypes,
                                                               UIDocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode), asCopy_(mode == UIDocumentPickerMode::import) {}

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<foundation::URL> urls, bool asCopy)
    : urls_(std::move(urls)), mode_(UIDocumentPickerMode::exportToService), asCopy_(asCopy) {}

void UIDocumentPickerViewController::pick(const std::vector<foundation::URL>& urls) {
    const auto keep = shared_from_this();
    std::vector<foundation::URL> picked = urls;
    if (!allowsMultipleSelection && picked.size() > 1) {
        picked.resize(1);
    }
    dismiss(false);
    // Removed, with whatever the delegate left of its copies, once it has
    // been told.
    std::optional<foundation::StagingFolder> inbox;
    const auto d = delegate.lock();
    if (mode_ == UIDocumentPickerMode::import) {
        picked = privateCopies(*this, d, picked, inbox);
    }
    if (d) {
        d->documentPicker(*this, picked);
    }
}

void UIDocumentPickerViewController::cancel() {
    const auto keep = shared_from_this();
    dismiss(false);
    if (const auto d = delegate.lock()) {
        d->documentPickerWasCancelled(*this);
    }
}

foundation::URL UIDocumentPickerViewController::directoryURL() const {
    return foundation::URL::fileURL(directory_.empty() ? homeFolder() : directory_);
}

void UIDocumentPickerViewController::setDirectoryURL(const foundation::URL& url) {
    directory_ = normalFolder(url.path());
    if (isViewLoaded()) {
        show(directory_);
    }
}

bool UIDocumentPickerViewController::opensFiles() const {
    const bool opening = mode_ == UIDocumentPickerMode::import || mode_ == UIDocumentPickerMode::open;
    return opening && std::any_of(documentTypes_.begin(), documentTypes_.end(),
                                  [](const std::string& type) { return type != kFolderType; });
}

bool UIDocumentPickerViewController::opensFolders() const {
    const bool opening = mode_ == UIDocumentPickerMode::import || mode_ == UIDocumentPickerMode::open;
    return opening && std::find(documentTypes_.begin(), documentTypes_.end(), kFolderType) != documentTypes_.end();
}

void UIDocumentPickerViewController::loadView() {
    std::string action;
    std::string heading = title;
    switch (mode_) {
        case UIDocumentPickerMode::import:
        case UIDocumentPickerMode::open:
            action = opensFolders() ? "Open" : "";
            if (heading.empty()) heading = mode_ == UIDocumentPickerMode::import ? "Import" : "Open";
            break;
        case UIDocumentPickerMode::exportToService:
        case UIDocumentPickerMode::moveToService:
            action = mode_ == UIDocumentPickerMode::exportToService ? "Export" : "Move";
            if (heading.empty()) heading = action;
            break;
    }
    const auto screen = DocumentPickerScreen::create(appearance, heading, action);
    const std::weak_ptr<UIViewController> weak = weak_from_this();
    const auto self = [weak] { return std::static_pointer_cast<UIDocumentPickerViewController>(weak.lock()); };
    screen->onCancel = [self] {
        if (const auto picker = self()) picker->cancel();
    };
    screen->onUp = [self] {
        if (const auto picker = self()) picker->show(enclosingFolder(picker->directory_));
    };
    screen->onChoose = [self](const PickerEntry& entry) {
        if (const auto picker = self()) picker->choose(entry.name, entry.isFolder);
    };
    screen->onAction = [self] {
        if (const auto picker = self()) picker->act();
    };
    setView(screen);
    show(directory_.empty() ? homeFolder() : directory_);
}

void UIDocumentPickerViewController::show(const std::string& path) {
    directory_ = path;
    const auto screen = std::dynamic_pointer_cast<DocumentPickerScreen>(viewIfLoaded());
    if (!screen) {
        return;
    }
    foundation::Error error;
    auto entries = entriesOf(path, opensFiles(), &error);
    std::string note;
    if (!entries) {
        note = "This folder cannot be read: " + error.localizedDescription + ".";
        entries.emplace();
    } else if (entries->empty()) {
        note = "This folder is empty.";
    }
    std::string place = path;
    if (mode_ == UIDocumentPickerMode::exportToService || mode_ == UIDocumentPickerMode::moveToService) {
        const std::string what =
            urls_.size() == 1 ? quoted(urls_.front().lastPathComponent()) : std::to_string(urls_.size()) + " files";
        place = what + " to " + path;
    }
    screen->show(place, std::move(*entries), note, path != "/");
}

void UIDocumentPickerViewController::choose(const std::string& name, bool isFolder) {
    if (!isFolder && !opensFiles()) {
        return;  // a file only shown
    }
    // The row may be older than what stands at its name now: a file may
    // have gone since the folder was listed, or become a folder. Only what
    // the row shows is opened or picked; else the folder is listed again,
    // as it is now.
    const std::string path = inFolder(directory_, name);
    struct stat status {};
    const bool found = ::stat(path.c_str(), &status) == 0;
    if (found && isFolder && S_ISDIR(status.st_mode)) {
        show(path);
    } else if (found && !isFolder && S_ISREG(status.st_mode)) {
        pick({foundation::URL::fileURL(path)});
    } else {
        show(directory_);
    }
}

void UIDocumentPickerViewController::act() {
    if (mode_ != UIDocumentPickerMode::exportToService && mode_ != UIDocumentPickerMode::moveToService) {
        if (opensFolders()) {
            pick({foundation::URL::fileURL(directory_)});
        }
        return;
    }
    std::vector<std::string> taken;
    for (const auto& url : urls_) {
        const std::string name = url.lastPathComponent();
        const std::string place = inFolder(directory_, name);
        struct stat status {};
        if (::lstat(place.c_str(), &status) != 0) {
            continue;
        }
        if (::stat(place.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            refuse(quoted(name) + " cannot be exported here",
                   "A folder of that name is in " + quoted(folderName(directory_)) + ".");
            return;
        }
        // What a replacement would be refused (another user's link or file
        // in a folder open to others) is said now, not after the question.
        if (foundation::Error error; !foundation::WriteDestination::of(place, &error)) {
            printLine("UIDocumentPickerViewController: ERROR: The file '" + url.path() + "' could not be exported to '" +
                      place + "': " + error.localizedDescription + ".");
            refuse(quoted(name) + " cannot be exported here", error.localizedDescription + ".");
            return;
        }
        taken.push_back(name);
    }
    if (taken.empty()) {
        exportHere(false);
    } else {
        askToReplace(taken);
    }
}

bool UIDocumentPickerViewController::exportHere(bool replace) {
    const auto keep = shared_from_this();
    std::vector<foundation::URL> places;
    for (const auto& url : urls_) {
        const auto place = foundation::URL::fileURL(inFolder(directory_, url.lastPathComponent()));
        foundation::Error error;
        if (!foundation::writeCopy(url, place, replace, &error)) {
            printLine("UIDocumentPickerViewController: ERROR: The file '" + url.path() + "' could not be exported to '" +
                      place.path() + "': " + error.localizedDescription + ".");
            refuse("The file could not be exported", quoted(url.lastPathComponent()) + " could not be written to " +
                                                         quoted(folderName(directory_)) + ": " +
                                                         error.localizedDescription + ".");
            return false;
        }
        places.push_back(place);
    }
    if (!asCopy_) {
        for (const auto& url : urls_) {
            foundation::Error error;
            if (!foundation::FileManager::defaultManager().removeItem(url, &error)) {
                printLine("UIDocumentPickerViewController: ERROR: The file '" + url.path() +
                          "' could not be removed after it was moved: " + error.localizedDescription + ".");
            }
        }
    }
    pick(places);
    return true;
}

void UIDocumentPickerViewController::askToReplace(const std::vector<std::string>& taken) {
    const bool one = taken.size() == 1;
    auto question = std::make_shared<UIAlertController>(
        one ? "Replace " + quoted(taken.front()) + "?" : "Replace " + std::to_string(taken.size()) + " files?",
        (one ? "A file of that name is already in " : "Files of these names are already in ") +
            quoted(folderName(directory_)) + ". Replacing writes over what " + (one ? "it holds." : "they hold."),
        UIAlertControllerStyle::alert);
    question->addAction({"Cancel", UIAlertActionStyle::cancel, {}});
    const std::weak_ptr<UIViewController> weak = weak_from_this();
    question->addAction({"Replace", UIAlertActionStyle::destructive, [weak](const UIAlertAction&) {
                             if (const auto self = std::static_pointer_cast<UIDocumentPickerViewController>(weak.lock())) {
                                 self->exportHere(true);
                             }
                         }});
    present(question, true);
}

void UIDocumentPickerViewController::refuse(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<UIAlertController>(title, message, UIAlertControllerStyle::alert);
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, {}});
    present(alert, true);
}

}  // namespace platform::ui
