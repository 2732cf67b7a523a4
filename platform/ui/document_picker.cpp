#include "platform/ui/document_picker.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::ui {

namespace {

// Copies of `urls` in a folder of their own under the temporary folder,
// each beside no other so that each keeps its name; a chosen link is
// copied as what it leads to. A file that cannot be copied is left out,
// with a line: the original is never handed over in its place.
std::vector<foundation::URL> privateCopies(const std::vector<foundation::URL>& urls,
                                           std::optional<foundation::StagingFolder>& inbox) {
    auto& manager = foundation::FileManager::defaultManager();
    const auto cannotCopy = [](const foundation::URL& url, const std::string& reason) {
        printLine("UIDocumentPickerViewController: ERROR: The file '" + url.path() + "' could not be copied: " +
                  reason + ".");
    };
    foundation::Error error;
    // The copies an import killed on its way left there go first.
    const std::string temporaries = manager.temporaryDirectory().path();
    foundation::removeAbandonedTemporaries(temporaries);
    inbox = foundation::StagingFolder::create(temporaries, &error);
    std::vector<foundation::URL> copies;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!inbox) {
            cannotCopy(urls[i], error.localizedDescription);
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
                cannotCopy(urls[i], foundation::Error::fromErrorCode(ec).localizedDescription);
                continue;
            }
            source = foundation::URL::fileURL(target.string());
        }
        const auto folder = foundation::URL::fileURL(inbox->path()).appendingPathComponent(std::to_string(i));
        const auto copy = folder.appendingPathComponent(urls[i].lastPathComponent());
        if (!manager.createDirectory(folder, false, &error) || !manager.copyItem(source, copy, &error)) {
            cannotCopy(urls[i], error.localizedDescription);
            continue;
        }
        copies.push_back(copy);
    }
    return copies;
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
    if (mode_ == UIDocumentPickerMode::import) {
        picked = privateCopies(picked, inbox);
    }
    if (const auto d = delegate.lock()) {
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

}  // namespace platform::ui
