#include "platform/ui/document_picker.h"

namespace platform::ui {

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<std::string> documentTypes,
                                                               UIDocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode) {}

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<foundation::URL> urls, bool asCopy)
    : urls_(std::move(urls)), mode_(UIDocumentPickerMode::exportToService), asCopy_(asCopy) {}

void UIDocumentPickerViewController::pick(const std::vector<foundation::URL>& urls) {
    const auto keep = shared_from_this();
    std::vector<foundation::URL> picked = urls;
    if (!allowsMultipleSelection && picked.size() > 1) {
        picked.resize(1);
    }
    dismiss(false);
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
