#pragma once

#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"
#include "presets/browser/file_table_view_presets.h"
#include "presets/browser/file_view_controller_presets_delegate.h"

#include <memory>
#include <string>

namespace zov {

// The preset browser: a modal screen of the editor with the list of one
// preset set (FileTableViewPresets) and five buttons: close, the factory
// and the user set, save and import. What it cannot do itself (load, save,
// import, export) it asks of its delegate, the editor, once it has closed
// (a selection: just before it closes).
//
// Its scene (views, outlets, actions, the list's cell prototypes) is built
// by loadView() from preset_browser_scene.h; the code here sets no view,
// colour or frame. Create it with std::make_shared. Main thread only.
class FileViewControllerPresets : public platform::ui::UIViewController {
public:
    // The receiver of the browser's requests, set by the editor before
    // the screen is shown; held until the screen goes.
    std::shared_ptr<FileViewControllerPresetsDelegate> delegate;
    // Read when the view has loaded; both set buttons show either way.
    bool hasUserFolder = true;
    // The set on show when the view has loaded: true the user set.
    bool loadUserFolder = false;

    // Outlets, connected by the scene.
    std::shared_ptr<zov::FileTableViewPresets> FileTableViewPresets;
    std::shared_ptr<platform::ui::UIButton> closeButton;
    std::shared_ptr<platform::ui::UIButton> buttonFactory;
    std::shared_ptr<platform::ui::UIButton> buttonUser;
    std::shared_ptr<platform::ui::UIButton> buttonSave;
    std::shared_ptr<platform::ui::UIButton> buttonImport;

    // Button actions. The close button's handler takes the button; the
    // others ignore their sender.
    // Dismisses the screen, animated.
    virtual void onCloseButton(platform::ui::UIButton* sender);
    virtual void onButtonFactory(platform::ui::UIResponder* sender);
    virtual void onButtonUser(platform::ui::UIResponder* sender);
    // Dismiss the screen, animated, then ask the delegate, when there is
    // one, to save or to import.
    virtual void onButtonSave(platform::ui::UIResponder* sender);
    virtual void onButtonImport(platform::ui::UIResponder* sender);

    // The delete confirmation: "OK" removes the list's pending file,
    // "Cancel" forgets it.
    void alertFileDelete();
    // Tells that the confirmed deletion failed, and why (`reason`, a
    // sentence without its full stop); one "OK".
    void alertFileNotDeleted(const std::string& reason);
    // Tells that the `set` presets ("factory" or "user") could not be
    // listed from `folder`, and that the list still shows what it showed;
    // one "OK". Shown once the current operation is over, while the screen
    // is on show (a set is first listed as the view loads, before that).
    void alertSetNotListed(const std::string& set, const std::string& folder);
    // The notice that factory content cannot be deleted; nothing shows it,
    // so factory presets are deleted like user presets.
    void alertFileDelete2();

    void loadView() override;
    // Links the list, shows both set buttons and loads the set that
    // `loadUserFolder` chooses.
    void viewDidLoad() override;
};

}  // namespace zov
