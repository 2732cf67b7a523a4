/*
 * Runs the main screen: it starts the audio side once the view has loaded, passes button presses
 * on, and shows the effect's editor. Presses on play or stop go to the extension manager, and the
 * buttons change only when the player reports its new state. The editor comes by a longer path:
 * the manager reports the unit, the unit is asked for its controller, and the answer is embedded
 * in the plug-in area. Most handlers use the outlets or the manager without a check, so they rely
 * on viewDidLoad having run.
 */
#include "app/view_controller.h"

#include "common/help/help_view_controller.h"
#include "common/ui/view_extensions.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"

namespace zov {

using platform::foundation::URL;
using platform::printLine;
using namespace platform::ui;

void ViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    printLine("Info: Main view controller loaded.");
    // Sets the stopped look by hand, as no state has been reported yet.
    playButton->setHidden(false);
    stopButton->setHidden(true);
    // shared_from_this throws unless a shared_ptr already owns the screen, so the screen can't
    // live on the stack.
    const auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    audioUnitManager = AUExtensionManager::create(self, AUEnginePlayer::create());
    // Has to follow the assignment above: enginePlayer() reads the manager and returns null while
    // there is none.
    enginePlayer()->setDelegate(self);
    pluginView->setHidden(true);
    getDirectories();
}

// Null before the view has loaded, and also when the manager's engine is not an AUEnginePlayer.
std::shared_ptr<AUEnginePlayer> ViewController::enginePlayer() const {
    return audioUnitManager ? std::dynamic_pointer_cast<AUEnginePlayer>(audioUnitManager->auEngine()) : nullptr;
}

// Changes visibility alone; an embedded editor stays a child of the screen while the area is
// hidden.
void ViewController::onButtonUnit(UIControl* /*sender*/) { pluginView->setHidden(!pluginView->isHidden()); }

// Makes the same call as the stop button. The direction comes from the current playback state, not
// from which button was pressed.
void ViewController::onPlayButton(UIControl* /*sender*/) { audioUnitManager->togglePlayback(); }

void ViewController::onStopButton(UIControl* /*sender*/) { audioUnitManager->togglePlayback(); }

void ViewController::showHelp(UIControl* /*sender*/) {
    // An address that doesn't parse only skips the browser; the help screen is shown either way.
    if (const auto page = URL::string(HelpViewController::makerWebPage)) {
        UIApplication::shared().open(*page);
    }
    performSegue(kShowHelpSegue, this);
}

void ViewController::prepare(UIStoryboardSegue& segue, UIResponder* /*sender*/) {
    const std::string& identifier = segue.identifier();
    if (identifier.empty()) {
        return;
    }
    printLine(identifier);
    if (identifier == kShowInfoSegue || identifier == kShowHelpPreparedSegue) {
        // A destination of another type is left alone instead of being treated as a help screen.
        if (const auto help = std::dynamic_pointer_cast<HelpViewController>(segue.destination())) {
            help->prepareInfo(identifier);
        }
    }
}

void ViewController::onFoundComponent(std::shared_ptr<platform::audioengine::AVAudioUnit> unit) {
    printLine("ViewController: Loading the audio unit's interface...");
    if (!unit) {
        printLine("ERROR: The audio unit is not initialized to load the user interface.");
        return;
    }
    // The editor arrives after this method has returned, and the screen may be gone by then. The
    // weak pointer lets the request outlive the screen without holding it.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    unit->auAudioUnit()->requestViewController([weakSelf](std::shared_ptr<UIViewController> editor) {
        const auto self = std::static_pointer_cast<ViewController>(weakSelf.lock());
        if (!self) {
            printLine("ERROR: Self is nil !?");
            return;
        }
        // The controller is tested first, since asking a null one for its view would crash. Past
        // this check embed can use both freely.
        if (!editor || !editor->view()) {
            printLine("ERROR: Something is wrong with the view controller and view of the audio unit.");
            return;
        }
        self->embed(editor);
    });
}

// Follows UIKit's order for child controllers: addChild, then the view goes in, then didMove.
void ViewController::embed(const std::shared_ptr<UIViewController>& editor) {
    addChild(editor);
    const auto view = editor->view();
    // Uses the area's bounds, not its frame, because a subview is placed in its parent's own
    // coordinates. With the storyboard's layout the frame starts at y 64, which would push the
    // editor 64 points down inside the area.
    view->setFrame(pluginView->bounds());
    pluginView->addSubview(view);
    // Must come after addSubview, as the edges are tied to the superview.
    pinToSuperviewEdges(*view);
    editor->didMove(this);
    view->setNeedsDisplay();
}

void ViewController::onEngineInitialized() {}

// The two flags are always opposite, so exactly one of the buttons shows in the place they share.
void ViewController::onPlayerStateChanged(bool playing) {
    playButton->setHidden(playing);
    stopButton->setHidden(!playing);
}

void ViewController::onFileSelect(const std::string& /*file*/) {}

void ViewController::onLoop(std::int64_t /*count*/) {}

void ViewController::centerPluginView() {
    const CGRect bounds = view()->bounds();
    resetPluginView(bounds.size.width, bounds.size.height);
}

// The plug-in area at 4:3 (width to height): as high as the screen when it
// is narrower than high (and then wider than the screen), else as wide.
void ViewController::resetPluginView(double w, double h) {
    // Checked before anything is moved, so without a held editor the area keeps its frame.
    const auto editorView = audioUnitView();
    if (!editorView) {
        printLine("WARNING: Cannot reset the pluginview (yet).");
        return;
    }
    const CGRect root = view()->bounds();
    double width = 0.0;
    double height = 0.0;
    // For 768 by 1024 the height is 1024 and the width 1024 / 0.75, about 1365.3; x becomes 384 -
    // 682.7, about -298.7, so equal parts hang over on both sides.
    if (w < h) {
        height = h;
        width = h / 0.75;
        pluginView->setFrame(CGRect(root.size.width / 2 - width / 2, 0, width, height));
    } else {
        // Also taken when both sides are equal. For 1024 by 832 the height is 768 and y is 416 -
        // 384 = 32.
        width = w;
        height = w * 0.75;
        pluginView->setFrame(CGRect(0, root.size.height / 2 - height / 2, width, height));
    }
    // Starts at 0,0 because the editor lies inside the area, which already carries the offset.
    editorView->setFrame(CGRect(0, 0, width, height));
    pluginView->setNeedsDisplay();
}

std::shared_ptr<UIView> ViewController::audioUnitView() const {
    return audioUnitViewController ? audioUnitViewController->view() : nullptr;
}

// Fills the two path strings, documents first. A missing documents directory ends the method
// early, so the resources path then stays empty too.
void ViewController::getDirectories() {
    using platform::foundation::FileManager;
    using platform::foundation::SearchPathDirectory;
    using platform::foundation::SearchPathDomainMask;
    const auto documents =
        FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask);
    if (documents.empty()) {
        printLine("ViewController: Documents directory is nil.");
        return;
    }
    documentsPath = documents.front().path();
    printLine("ViewController: The app's documents path is: " + documentsPath);
    const auto resources = platform::foundation::Bundle::main().resourceURL();
    if (!resources) {
        printLine("ViewController: Resources folder is nil.");
        return;
    }
    resourcesPath = resources->path();
    printLine("ViewController: The app's resources path is: " + resourcesPath);
}

void ViewController::openFilePicker() {
    // "public.folder" is the system's type identifier for folders, so files can't be picked.
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.folder"},
                                                                   UIDocumentPickerMode::open);
    picker->delegate = std::static_pointer_cast<ViewController>(shared_from_this());
    picker->allowsMultipleSelection = false;
    present(picker, true, [] {});
}

void ViewController::documentPicker(UIDocumentPickerViewController& /*controller*/,
                                    const std::vector<URL>& didPickDocumentsAt) {
    std::string list = "[";
    for (std::size_t i = 0; i < didPickDocumentsAt.size(); ++i) {
        // Puts the comma before each entry but the first: two picks print as "[a, b]", none as
        // "[]".
        list += (i == 0 ? "" : ", ") + didPickDocumentsAt[i].absoluteString();
    }
    printLine("documentPicker: " + list + "]");
    // front() on an empty vector is undefined, so an empty pick stops at the list.
    if (!didPickDocumentsAt.empty()) {
        printLine("documentPicker (didPickDocumentsAt): " + didPickDocumentsAt.front().path());
    }
}

void ViewController::documentPicker(UIDocumentPickerViewController& /*controller*/, const URL& didPickDocumentAt) {
    printLine("documentPicker (didPickDocumentAt): " + didPickDocumentAt.path());
}

void ViewController::documentPickerWasCancelled(UIDocumentPickerViewController& /*controller*/) {
    printLine("The document picker was canceled.");
}

// Both handlers only print and capture nothing, so the answer changes nothing in the screen and
// the alert doesn't keep it alive.
void ViewController::alertMessage(const std::string& title, const std::string& message) {
    printLine(title + ": " + message);
    auto alert = std::make_shared<UIAlertController>(title, message, UIAlertControllerStyle::alert);
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, [](const UIAlertAction&) { printLine("Alert was confirmed."); }});
    alert->addAction({"Cancel", UIAlertActionStyle::cancel, [](const UIAlertAction&) { printLine("Alert was canceled."); }});
    present(alert, true, {});
}

}  // namespace zov
