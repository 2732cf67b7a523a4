#pragma once

#include "platform/foundation/url.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class UIDocumentPickerViewController;

// Told what the user picked, or that the picker was cancelled.
class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    virtual void documentPicker(UIDocumentPickerViewController& controller,
                                const std::vector<foundation::URL>& didPickDocumentsAt) = 0;
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController& /*controller*/) {}
};

enum class UIDocumentPickerMode { import, open, exportToService, moveToService };

// The system's file picker, presented modally: in open or import mode it
// lets the user choose files of the given content types; in export mode it
// writes copies of the given files where the user chooses. A host or a
// test plays the user: pick() and cancel() dismiss the picker and tell the
// delegate.
//
// In import mode the delegate gets private copies of the chosen files, each
// under its own name in a folder of the picker's under the temporary
// folder, so that what it does with them (moves them, say) leaves the
// person's files where they are; a link chosen is copied as the file it
// leads to. The copies are the delegate's only while it is told: what it
// has not moved away by then is removed, and what an import killed on its
// way left there goes with the next import. A chosen file that cannot be
// copied is left out of the list, with a printed line. In open mode it
// gets the chosen files themselves.
class UIDocumentPickerViewController : public UIViewController {
public:
    // Open or import the content types ("public.data", "public.folder").
    UIDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode);
    // Export copies of `urls` (`asCopy` true) or move them.
    UIDocumentPickerViewController(std::vector<foundation::URL> urls, bool asCopy);

    std::weak_ptr<UIDocumentPickerDelegate> delegate;
    bool allowsMultipleSelection = false;
    bool shouldShowFileExtensions = false;

    UIDocumentPickerMode mode() const { return mode_; }
    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    const std::vector<foundation::URL>& exportedURLs() const { return urls_; }
    // Whether files are handed over, or exported, as copies.
    bool isCopy() const { return asCopy_; }

    // The user picks `urls` (in export mode: the places the copies went).
    void pick(const std::vector<foundation::URL>& urls);
    void cancel();

private:
    std::vector<std::string> documentTypes_;
    std::vector<foundation::URL> urls_;
    UIDocumentPickerMode mode_;
    bool asCopy_ = true;
};

}  // namespace platform::ui
