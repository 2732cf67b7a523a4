/*
 * Runs the preset browser's screen: button presses and alert answers arrive here and go on either
 * to the list or to the delegate. loadView() has the scene fill the outlets and viewDidLoad() then
 * uses them, so that order is fixed. The set buttons act on the list while the screen stays open;
 * save and import close it first and call the delegate from the dismissal's completion. A deletion
 * travels through the list's pendingFile, which the two answers of the confirmation either act on
 * or clear.
 */
#include "presets/browser/file_view_controller_presets.h"

#include "common/log.h"
#include "platform/dispatch/queue.h"
#include "platform/ui/alert_controller.h"
#include "presets/browser/preset_browser_scene.h"

namespace zov {

using namespace platform::ui;

void FileViewControllerPresets::loadView() { buildPresetBrowserScene(*this); }

void FileViewControllerPresets::viewDidLoad() {
    UIViewController::viewDidLoad();
    FileTableViewPresets->initialize(std::static_pointer_cast<FileViewControllerPresets>(shared_from_this()));
    // Both sets are offered whatever hasUserFolder holds.
    buttonFactory->setHidden(false);
    buttonUser->setHidden(false);
    // initialize() has already listed the factory set, so this second listing decides what shows.
    // If the user set cannot be listed, the factory rows and mode stay.
    if (loadUserFolder) {
        FileTableViewPresets->loadUserSet();
    } else {
        FileTableViewPresets->loadFactorySet();
    }
}

void FileViewControllerPresets::onCloseButton(UIButton*) { dismiss(true, [] {}); }

void FileViewControllerPresets::onButtonFactory(UIResponder*) { FileTableViewPresets->loadFactorySet(); }

void FileViewControllerPresets::onButtonUser(UIResponder*) { FileTableViewPresets->loadUserSet(); }

void FileViewControllerPresets::onButtonSave(UIResponder*) {
    // The completion holds the screen strongly, so it lives until the delegate has been asked. The
    // delegate is read only then, not at the press.
    const auto self = std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    dismiss(true, [self] {
        if (self->delegate) {
            self->delegate->onPresetFileSave();
        }
    });
}

void FileViewControllerPresets::onButtonImport(UIResponder*) {
    const auto self = std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    dismiss(true, [self] {
        if (self->delegate) {
            self->delegate->onPresetFileImport();
        }
    });
}

void FileViewControllerPresets::alertFileDelete() {
    auto alert = std::make_shared<UIAlertController>(
        "Delete Files", "Do You really want to delete the file (or folder)? \nThis cannot be undone!",
        UIAlertControllerStyle::alert);
    // The outlet hides the class of the same name here, hence the zov:: prefix. The actions hold
    // the list weakly: if it is gone when the answer comes, nothing is removed.
    const std::weak_ptr<zov::FileTableViewPresets> list = FileTableViewPresets;
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, [list](const UIAlertAction&) {
                          debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was permitted.");
                          if (const auto table = list.lock()) {
                              table->deleteFile();
                          }
                      }});
    alert->addAction({"Cancel", UIAlertActionStyle::cancel, [list](const UIAlertAction&) {
                          debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was canceled.");
                          if (const auto table = list.lock()) {
                              // Otherwise the refused file would stay pending, and a later
                              // deleteFile() could still act on it.
                              table->pendingFile.clear();
                          }
                      }});
    present(alert, true);
}

void FileViewControllerPresets::alertFileNotDeleted(const std::string& reason) {
    auto alert = std::make_shared<UIAlertController>(
        "Delete Files", "The file (or folder) could not be deleted: " + reason + ".", UIAlertControllerStyle::alert);
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, {}});
    present(alert, true);
}

void FileViewControllerPresets::alertSetNotListed(const std::string& set, const std::string& folder) {
    const auto self = std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    const std::string message = "The " + set + " presets in '" + folder +
                                "' could not be listed. The list shows what it showed before.";
    // Queued because viewDidLoad() can lead here before the screen is presented. Two failed
    // listings during opening queue two blocks: the first shows its alert, the second finds that
    // alert and returns.
    platform::dispatch::DispatchQueue::main().async([self, message] {
        // Gone, or already telling (the set on show is listed twice as the
        // screen opens): nothing to add.
        if (!self->presentingViewController() || self->presentedViewController()) {
            return;
        }
        auto alert = std::make_shared<UIAlertController>("Presets", message, UIAlertControllerStyle::alert);
        alert->addAction({"OK", UIAlertActionStyle::defaultStyle, {}});
        self->present(alert, true);
    });
}

void FileViewControllerPresets::alertFileDelete2() {
    auto alert = std::make_shared<UIAlertController>("Delete Files", "Factory content cannot be deleted.",
                                                     UIAlertControllerStyle::alert);
    // Only logs: unlike Cancel in alertFileDelete(), it leaves pendingFile as it is.
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, [](const UIAlertAction&) {
                          debugprint(
                              "FileViewControllerPresets::alertFileDelete2() : Factory content should not be modified.");
                      }});
    present(alert, true);
}

}  // namespace zov
