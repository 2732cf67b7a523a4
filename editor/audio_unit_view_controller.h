#pragma once

#include "common/animation/animator.h"
#include "editor/plugin_frame_ex.h"
#include "editor/zov_parametric_view.h"
#include "editor/zov_parametric_view_delegate.h"
#include "editor/zov_parametric_view_owner.h"
#include "platform/audiounit/au_audio_unit_factory.h"
#include "platform/audiounit/au_parameter_tree.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/url.h"
#include "platform/ui/au_view_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/label.h"
#include "platform/ui/long_press_gesture_recognizer.h"
#include "platform/ui/pan_gesture_recognizer.h"
#include "platform/ui/pinch_gesture_recognizer.h"
#include "platform/ui/slider.h"
#include "platform/ui/tap_gesture_recognizer.h"
#include "presets/browser/file_view_controller_presets_delegate.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// The principal class of the extension, at once the factory a host asks for
// the effect's audio unit and that unit's editor, which the host embeds.
//
// The editor binds the unit's parameters to the parametric panel: one
// parameter observer mirrors every value change into the panel, and the
// panel's edits go back to the unit. Around the panel it fits and centres
// the plug-in view, lets the user move and scale it with pan and pinch,
// re-fit it with a double tap and show the contrast and freeze buttons with
// a long press; it opens the preset browser and carries out what the browser
// asks for (load, quick save, import, export), reporting with alerts and a
// banner that fades in and out.
//
// Its views are built in code by loadView() (audio_unit_view_controller_scene.h).
// A host shows the editor by embedding view() (or through the unit's
// requestViewController()); the controller fits the plug-in view into
// whatever size the view is given. Create it with std::make_shared; the
// factory entry runs on any thread but the render thread, everything else
// on the main thread. Printed lines go straight to the line sink, except
// where a method says it logs (through safeprint/debugprint).
class AudioUnitViewController : public platform::ui::AUViewController,
                                public platform::audiounit::AUAudioUnitFactory,
                                public ZovParametricViewOwner,
                                public ZovParametricViewDelegate,
                                public FileViewControllerPresetsDelegate,
                                public platform::ui::UIDocumentPickerDelegate {
public:
    // The refresh timer stops with the controller.
    ~AudioUnitViewController() override;

    // --- the factory and the connection ------------------------------------

    // Builds the effect's audio unit for the host's description, with no
    // instantiation options, and assigns it to audioUnit (which connects the
    // editor). The unit's error (OSStatusError) reaches the host unchanged,
    // and audioUnit keeps its earlier value.
    std::shared_ptr<platform::audiounit::AUAudioUnit> createAudioUnit(
        const platform::audiounit::AudioComponentDescription& with) override;

    // The unit the factory built; none before. Any thread.
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit() const;
    // Stores the unit, prints "AU Diagnostics: AUAudioUnit::didSet()" and
    // queues the connection on the main queue: once the view has loaded the
    // panel gets this controller, the folders are looked up, the parameters
    // are connected and every value goes to the panel. When the view has
    // not loaded by then, it prints "AU Diagnostics: WARNING: Plugin view is
    // not loaded." and the view connects the unit when it loads. Any thread.
    void setAudioUnit(std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit);

    // Takes the unit's tree, lists it, keeps all its parameters and installs
    // the one observer that hands each value change to the panel on the
    // main queue.
    void connectParameters();
    // Every parameter value, in the kept order, to the panel.
    void updateView();

    // The tree taken by the last connection; null before.
    std::shared_ptr<platform::audiounit::AUParameterTree> getParameterTree() override;
    // The kept parameters, sorted in place by ascending address; empty
    // before the first connection.
    const std::vector<std::shared_ptr<platform::audiounit::AUParameter>>& getParameters() override;

    // The controller's own access to the tree by address: an address no
    // parameter has prints "AudioUnitViewController: ERROR: The parameter
    // address <address> is not available."; without a tree nothing happens
    // and the getter gives 0.0.
    void setParameter(std::int64_t address, float value);
    float getParameter(std::int64_t address);

    // --- the view's life ----------------------------------------------------

    void loadView() override;
    // Makes this controller the panel's delegate and controller, gives the
    // panel its caption "ZOV CHORUS" and the orange emphasis colour, shows
    // the plug-in view and starts the 0.04 s refresh timer. Without a unit it
    // prints "AudioUnitViewController: WARNING: The audio unit plugin is nil
    // (yet?)."; a unit that is already there is connected.
    void viewDidLoad() override;
    // The refresh tick: prints "WARNING: The Audio unit is not initialized."
    // while there is no unit; does nothing once there is one.
    virtual void onTimer(platform::dispatch::Timer& instance);
    // True when the view is in a window and every view from it up to the
    // root is shown and lies, at least in part, within its superview.
    virtual bool isViewVisible(const platform::ui::UIView& view);

    // --- the panel's callbacks and the control buttons --------------------

    // Sets the unit's parameter (nothing without a unit).
    void onZovParametricViewParameter(std::int64_t address, float value) override;
    void onZovParametricViewParameterReadOnly(std::int64_t address, float value) override;
    // Option 0, the display contrast, goes to the frame and the panel and
    // moves the brightness slider; every other option is ignored.
    void onZovParametricViewOption(std::int64_t address, float value) override;
    virtual void onZovTemplateViewParameter(std::int64_t address, float value);
    virtual void onZovTemplateViewOption(std::int64_t address, float value);

    // Shows or hides the brightness slider; the button is opaque while it
    // shows, and panning is locked then.
    virtual void onContrastButton(platform::ui::UIButton& sender);
    // The slider's value is the display contrast of the frame, the panel and
    // the unit's parameter 0; panning is locked.
    virtual void onBrightnessSlider(platform::ui::UISlider& sender);
    // Freezes the plug-in view (no pan, no pinch) or frees it; the button is
    // opaque while it is frozen.
    virtual void onFreezeButton(platform::ui::UIButton& sender);

    // --- placement and gestures -------------------------------------------

    // After every layout pass the plug-in view is fitted again, unless a
    // pan or pinch is under way.
    void viewDidLayoutSubviews() override;
    virtual void centerpluginView();
    // The largest view of height/width `ratio` that fits into w x h less the
    // inset on every side, centred in the root view.
    virtual void resetpluginView(double w, double h, double inset = 0.0);

    // Moves the plug-in view with the finger (while sizeable and not locked).
    virtual void onPanGesture(platform::ui::UIPanGestureRecognizer& recognizer);
    // Scales it about its centre (while sizeable), to widths of 128 to 2048.
    virtual void onPinchGesture(platform::ui::UIPinchGestureRecognizer& recognizer);
    // Fits it again, frozen or not.
    virtual void onDoubleTapGesture(platform::ui::UITapGestureRecognizer& recognizer);
    virtual void onTapGesture(platform::ui::UITapGestureRecognizer& recognizer);
    // Shows or hides the contrast and freeze buttons (and hides the slider).
    virtual void onlongPressGesture(platform::ui::UILongPressGestureRecognizer& recognizer);
    // `origin` moved by `position`.
    virtual void doTranslationTransform(platform::ui::UIView& view, const platform::ui::CGRect& origin,
                                        platform::ui::CGPoint position);
    // `origin` scaled about its centre, to widths of 256 to 2048.
    virtual void doScalingTransform(platform::ui::UIView& view, const platform::ui::CGRect& origin, double scaling);

    // --- presets ----------------------------------------------------------

    // Before the "showPresets" segue: prints the identifier and makes this
    // controller the preset browser's delegate.
    void prepare(platform::ui::UIStoryboardSegue& segue, platform::ui::UIResponder* sender) override;

    // Loads the preset file (banner "A preset was loaded." on success).
    void onPresetFileSelect(int index, const std::string& path) override;
    // Stores the current state as "New Preset" (numbered when taken) in the
    // user presets and asks for a file name; when it cannot be stored, an
    // alert says why instead.
    void onPresetFileSave() override;
    // Opens the document picker for a file to import.
    void onPresetFileImport() override;
    // Opens the document picker to export a copy of the file.
    void onPresetFileExport(const std::string& file) override;

    void documentPicker(platform::ui::UIDocumentPickerViewController& controller,
                        const std::vector<platform::foundation::URL>& didPickDocumentsAt) override;
    // The one-document form; prints it and goes on as the list form.
    void documentPicker(platform::ui::UIDocumentPickerViewController& controller,
                        const platform::foundation::URL& didPickDocumentAt);
    void documentPickerWasCancelled(platform::ui::UIDocumentPickerViewController& controller) override;
    // Before a picked file is copied for an import: one that cannot be a
    // preset (another extension: the banner; larger than a preset may be, or
    // not read as a preset: the alert, naming the file and why) stays where
    // it is, uncopied. Without a unit to import into, nothing is copied.
    bool documentPickerShouldImport(platform::ui::UIDocumentPickerViewController& controller,
                                    const platform::foundation::URL& document) override;
    // A picked file that could not be copied for an import: the alert says
    // which and why.
    void documentPickerCouldNotImport(platform::ui::UIDocumentPickerViewController& controller,
                                      const platform::foundation::URL& document,
                                      const platform::Error& error) override;

    // A name that is free in the user presets: `name` itself, or the first
    // "name (n)" with no ".aupreset" file.
    std::string testForPresetName(const std::string& name);
    void openFilePicker();
    void openFilePicker(const std::vector<platform::foundation::URL>& urls);
    // Moves a picked ".aupreset" or ".plist" file into the user presets
    // under a free name and loads it. A file that does not read as a preset
    // stays where it is. Every failure shows an alert that names the file.
    void importPreset(const platform::foundation::URL& sourceURL);
    // The share sheet for one file.
    void shareFile(const platform::foundation::URL& url);

    // --- alerts and the banner ------------------------------------------

    void alert(const std::string& caption, const std::string& message, std::function<void()> completion = {});
    void alertQuestion(const std::string& caption, const std::string& question,
                       std::function<void()> completion = {});
    // Asks for a file name; "OK" checks it in the documents folder and asks
    // again (alertFileName2) while something of that name is there.
    void alertFileName(const std::string& _for, const std::string& defaultName);
    void alertFileName2(const std::string& _for, const std::string& defaultName);
    // Fades and zooms the banner in with `string` (about 2.9 s), then out
    // (about 1.1 s).
    void showInfo(const std::string& string);
    void hideInfo();

    // --- state --------------------------------------------------------------

    std::shared_ptr<platform::dispatch::Timer> timer;  // the refresh timer, running while the controller lives
    bool useObservers = true;                          // nothing reads it
    bool isSizeable = true;        // pan and pinch may move and scale the plug-in view
    bool lockAutoLayout = false;   // true while a pan or pinch runs: layout leaves the view alone
    platform::ui::CGRect controlFrame;  // the plug-in view's frame when a gesture began
    std::optional<platform::audiounit::AUParameterObserverToken> parameterObserverToken;
    double ratio = 1.0;       // height / width of the plug-in view
    bool fitToHeight = true;  // fit the height when the root view is wider than high
    std::string reasonForQuestion;
    std::string reasonForImport;  // the open picker request: "import" or "export"

    // Outlets, connected by loadView().
    std::shared_ptr<PluginFrameEx> pluginFrame;
    std::shared_ptr<platform::ui::UIView> pluginView;
    std::shared_ptr<ZovParametricView> mainView;
    std::shared_ptr<platform::ui::UIView> currentView;
    std::shared_ptr<platform::ui::UIView> infoView;
    std::shared_ptr<platform::ui::UILabel> infoMessage;
    std::shared_ptr<platform::ui::UIButton> contrastButton;
    std::shared_ptr<platform::ui::UISlider> brightnessSlider;
    std::shared_ptr<platform::ui::UIButton> freezeButton;
    std::shared_ptr<platform::ui::UIButton> presetsButton;  // performs "showPresets"
    std::shared_ptr<platform::ui::UIPanGestureRecognizer> panGesture;
    std::shared_ptr<platform::ui::UIPinchGestureRecognizer> pinchGesture;
    std::shared_ptr<platform::ui::UITapGestureRecognizer> doubleTapGesture;
    std::shared_ptr<platform::ui::UITapGestureRecognizer> tapGesture;
    std::shared_ptr<platform::ui::UILongPressGestureRecognizer> longPressGesture;

private:
    std::shared_ptr<AudioUnitViewController> self();
    // Connects the panel to the unit now: the panel's controller, the
    // folders, the parameters and every value.
    void connectView();
    // A pan or pinch begins: layout leaves the plug-in view alone, and the
    // gesture measures from its frame now.
    void holdPlacement();
    // The unit's own setter, when there is a unit.
    void setUnitParameter(std::int64_t address, float value);
    // Looks the parameter up in the kept tree; prints the unavailable line.
    std::shared_ptr<platform::audiounit::AUParameter> parameterAt(std::int64_t address);
    // Runs one banner phase from `from` to `to`.
    void animateInfo(float from, float to, std::int64_t frames, EnumEasing easing,
                     std::function<void()> finished);
    // A file-name prompt with `message`.
    void askFileName(const std::string& _for, const std::string& defaultName, const std::string& message);
    // "OK" of a name prompt.
    void checkFileName(const std::string& _for, const std::string& typed, const std::string& defaultName);

    mutable std::mutex audioUnitMutex_;  // the factory may run on a host's worker thread
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit_;
    // The unit the panel was last connected to, so that the connection
    // queued by setAudioUnit() and the one made by viewDidLoad() happen once.
    std::weak_ptr<Riv_Eriruz_Erazudare_AudioUnit> connectedUnit_;
    std::shared_ptr<platform::audiounit::AUParameterTree> parameterTree_;
    std::vector<std::shared_ptr<platform::audiounit::AUParameter>> parameters_;
};

}  // namespace zov
