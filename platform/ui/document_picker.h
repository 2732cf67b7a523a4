#pragma once

#include "platform/error.h"
#include "platform/foundation/url.h"
#include "platform/ui/document_picker_appearance.h"
#include "platform/ui/view_controller.h"

#include <cstdint>
#include <memory>
#include <optional>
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
    // In import mode, asked of each chosen file, as the person chose it,
    // before anything of it is copied: false leaves it uncopied and out of
    // what the delegate is told (the delegate says why, where it must).
    virtual bool documentPickerShouldImport(UIDocumentPickerViewController& /*controller*/,
                                            const foundation::URL& /*document*/) {
        return true;
    }
    // In import mode, a chosen file, as the person chose it, that could not
    // be copied (gone, too large, no room or no leave to write in the
    // temporary folder), and why. It is left out of what the delegate is
    // told next.
    virtual void documentPickerCouldNotImport(UIDocumentPickerViewController& /*controller*/,
                                              const foundation::URL& /*document*/, const Error& /*error*/) {}
};

enum class UIDocumentPickerMode { import, open, exportToService, moveToService };

// The system's file picker, presented modally over the whole window. It
// shows one folder at a time (at first `directoryURL`, else the person's
// home folder), where it is and what is in it, folders first, hidden
// entries left out; a tap on a folder's row opens it, Up goes to the
// enclosing one, and Cancel closes the picker and tells the delegate. A
// row tapped whose entry is no longer what it shows (gone since the folder
// was listed, say) picks and opens nothing: the folder is listed again.
//   - Import and open: the rows of the files it can open (regular files,
//     for any content type but "public.folder") pick that file: the picker
//     closes and tells the delegate. With "public.folder" among the types,
//     the Open button picks the folder shown.
//   - Export (and move): the Export (Move) button writes copies of the
//     files where the folder shown is, each under its name, and then
//     closes and tells the delegate where they went (a move removes the
//     originals after). The files there are shown dimmed. A name that is
//     taken is replaced only once the person has agreed to it, in an
//     alert; a folder of that name is never replaced. A copy that cannot
//     be written is said in an alert and a printed line, and the picker
//     stays open.
// pick() and cancel() do what those choices end with, for a host or a
// test that plays the user in code.
//
// In import mode the delegate gets private copies of the chosen files, each
// under its own name in a folder of the picker's under the temporary
// folder, so that what it does with them (moves them, say) leaves the
// person's files where they are; a link chosen is copied as the file it
// leads to. The copies are the delegate's only while it is told: what it
// has not moved away by then is removed, and what an import killed on its
// way left there goes with the next import. The delegate is asked first
// whether to copy each; a chosen file that cannot be copied is left out of
// the list, with a printed line, and told to the delegate. In open mode it
// gets the chosen files themselves.
//
// Main thread only.
class UIDocumentPickerViewController : public UIViewController {
public:
    // Open or import the content types ("public.data", "public.folder").
    UIDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode);
    // Export copies of `urls` (`asCopy` true) or move them.
    UIDocumentPickerViewController(std::vector<foundation::URL> urls, bool asCopy);

    std::weak_ptr<UIDocumentPickerDelegate> delegate;
    bool allowsMultipleSelection = false;
    bool shouldShowFileExtensions = false;
    // In import mode, the most bytes a chosen file may hold to be copied: a
    // larger one is refused before anything of it is copied, and a copy
    // stops there should the file grow meanwhile (the platform's error
    // "NSCocoaErrorDomain" 263, too large to read). None: no limit.
    std::optional<std::uintmax_t> maximumFileSize;
    // Read when the view loads.
    UIDocumentPickerAppearance appearance;

    // The folder shown, or to be shown first; setting it while the picker
    // is shown shows that folder.
    foundation::URL directoryURL() const;
    void setDirectoryURL(const foundation::URL& url);

    UIDocumentPickerMode mode() const { return mode_; }
    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    const std::vector<foundation::URL>& exportedURLs() const { return urls_; }
    // Whether files are handed over, or exported, as copies.
    bool isCopy() const { return asCopy_; }

    // The user picks `urls` (in export mode: the places the copies went).
    void pick(const std::vector<foundation::URL>& urls);
    void cancel();

    void loadView() override;

private:
    // Lists the folder at `path` into the screen.
    void show(const std::string& path);
    void choose(const std::string& name, bool isFolder);
    void act();
    // Writes the copies into the folder shown, over what stands at their
    // names when `replace` is set; false, said, when one cannot be written.
    bool exportHere(bool replace);
    void askToReplace(const std::vector<std::string>& taken);
    void refuse(const std::string& title, const std::string& message);
    // Whether the content types ask for files, or for a folder.
    bool opensFiles() const;
    bool opensFolders() const;

    std::vector<std::string> documentTypes_;
    std::vector<foundation::URL> urls_;
    UIDocumentPickerMode mode_;
    bool asCopy_ = true;
    std::string directory_;  // empty: the home folder
};

}  // namespace platform::ui
