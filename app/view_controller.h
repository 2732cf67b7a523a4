#pragma once

#include "app/au_engine_player.h"
#include "app/au_extension_manager.h"
#include "app/au_extension_manager_delegate.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/foundation/url.h"
#include "platform/ui/button.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>
#include <vector>

namespace zov {

// The container application's one screen: a plug-in area that hosts the
// effect's editor, and the unit (shows or hides the area), play, stop, help
// and information buttons. When its view has loaded it creates the
// extension manager, which creates the engine player and looks for the
// effect; when the effect has been inserted the screen asks it for its
// editor and embeds it in the plug-in area. Play and stop swap with the
// player's state. Each step is a printed line.
//
// The main storyboard makes it, lays its view out and connects its outlets
// and actions (see main_storyboard.h). Main thread: the manager and the
// player deliver their notifications on the main queue.
class ViewController : public platform::ui::UIViewController,
                       public platform::ui::UIDocumentPickerDelegate,
                       public AUEnginePlayerDelegate,
                       public AUExtensionManagerDelegate {
public:
    // The segue the help button performs, and the two the screen prepares
    // the help screen for (the comparison is exact: "ShowHelp" is only
    // printed).
    static constexpr const char* kShowHelpSegue = "ShowHelp";
    static constexpr const char* kShowInfoSegue = "showInfo";
    static constexpr const char* kShowHelpPreparedSegue = "showHelp";

    // Outlets, connected by the storyboard.
    std::shared_ptr<platform::ui::UIView> pluginView;
    std::shared_ptr<platform::ui::UIButton> buttonUnit;
    std::shared_ptr<platform::ui::UIButton> buttonInfo;
    std::shared_ptr<platform::ui::UIButton> buttonHelp;
    std::shared_ptr<platform::ui::UIButton> playButton;
    std::shared_ptr<platform::ui::UIButton> stopButton;

    // Actions; the sender is ignored.
    // Shows the plug-in area when hidden, hides it when shown.
    void onButtonUnit(platform::ui::UIControl* sender);
    // Both start playback when stopped and stop it when playing.
    void onPlayButton(platform::ui::UIControl* sender);
    void onStopButton(platform::ui::UIControl* sender);
    // Opens the maker's web page in the browser, then performs "ShowHelp".
    void showHelp(platform::ui::UIControl* sender);

    void viewDidLoad() override;
    // Prints the segue's identifier; "showInfo" and "showHelp" prepare the
    // help screen with it.
    void prepare(platform::ui::UIStoryboardSegue& segue, platform::ui::UIResponder* sender) override;

    // The extension manager: the effect is in the engine; asks it for its
    // editor, which arrives later, on the main queue.
    void onFoundComponent(std::shared_ptr<platform::audioengine::AVAudioUnit> unit) override;
    void onEngineInitialized() override;
    // The player: play hidden while playing, stop hidden while stopped.
    void onPlayerStateChanged(bool playing) override;
    void onFileSelect(const std::string& file) override;
    void onLoop(std::int64_t count) override;

    // Lays the plug-in area out at 4:3 in the root view's bounds, around the
    // held editor; only a warning while none is held.
    void centerPluginView();

    // The folder picker, presented; the picks are printed.
    void openFilePicker();
    void documentPicker(platform::ui::UIDocumentPickerViewController& controller,
                        const std::vector<platform::foundation::URL>& didPickDocumentsAt) override;
    void documentPicker(platform::ui::UIDocumentPickerViewController& controller,
                        const platform::foundation::URL& didPickDocumentAt);
    void documentPickerWasCancelled(platform::ui::UIDocumentPickerViewController& controller) override;
    // Prints "title: message" and presents an alert with OK and Cancel.
    void alertMessage(const std::string& title, const std::string& message);

    // The extension manager (none before the view has loaded) and its
    // engine player, for the application's host.
    const std::shared_ptr<AUExtensionManager>& extensionManager() const { return audioUnitManager; }
    std::shared_ptr<AUEnginePlayer> enginePlayer() const;

    // The editor controller the 4:3 layout works around. The screen itself
    // never sets it (the embedded editor is only a child controller), so
    // the layout only warns in the running application.
    void setAudioUnitViewController(std::shared_ptr<platform::ui::UIViewController> controller) {
        audioUnitViewController = std::move(controller);
    }

private:
    void resetPluginView(double w, double h);
    std::shared_ptr<platform::ui::UIView> audioUnitView() const;
    void getDirectories();
    // Adds the editor as a child and its view, pinned, to the plug-in area.
    void embed(const std::shared_ptr<platform::ui::UIViewController>& editor);

    std::shared_ptr<AUExtensionManager> audioUnitManager;
    std::string documentsPath;
    std::string resourcesPath;
    std::shared_ptr<platform::ui::UIViewController> audioUnitViewController;
};

}  // namespace zov
