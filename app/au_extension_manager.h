#pragma once

#include "app/au_engine_player_interface.h"
#include "app/au_extension_manager_delegate.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audioengine/av_audio_unit_component_manager.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_audio_unit_preset.h"
#include "platform/ui/au_view_controller.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// The container application's only link to the installed effect: it finds
// the effect's component (aumf/pvrq/KVRM, flags 2) among the installed
// audio units, instantiates the first match, names its context, has the
// engine player insert it into the engine, and then tells its delegate
// that the unit is there and that it has finished. Every step of that road
// is reported by a printed line; a step that fails prints its line and the
// road ends there, with no retry. It also owns the engine player and
// forwards play and stop to it.
//
// The search runs on the global queue; from the instantiation's callback
// on, everything (the context name, the insertion, both notifications) runs
// on the main queue, so the engine graph and the screen are only ever
// changed there. Create it with create() on the main thread; it lives as
// long as its screen holds it (and while its road is pending).
class AUExtensionManager : public std::enable_shared_from_this<AUExtensionManager> {
public:
    // One preset of the held audio unit, as the platform gives it.
    class Preset {
    public:
        std::int64_t number() const { return audioUnitPreset_.number; }
        std::string name() const { return audioUnitPreset_.name; }
        const platform::audiounit::AUAudioUnitPreset& audioUnitPreset() const { return audioUnitPreset_; }

    private:
        friend class AUExtensionManager;
        explicit Preset(platform::audiounit::AUAudioUnitPreset preset) : audioUnitPreset_(std::move(preset)) {}
        platform::audiounit::AUAudioUnitPreset audioUnitPreset_;
    };

    // Takes the player that hosts the effect, stores the delegate and
    // starts the search, which goes on after this returns.
    static std::shared_ptr<AUExtensionManager> create(std::shared_ptr<AUExtensionManagerDelegate> delegate,
                                                      std::shared_ptr<AUEnginePlayerInterface> player);

    // The engine player, for the screen to listen to.
    const std::shared_ptr<AUEnginePlayerInterface>& auEngine() const { return auEngine_; }

    // An editor for the screen's use; the manager never sets it.
    std::shared_ptr<platform::ui::AUViewController> viewController;

    // The factory presets of the held audio unit; empty without one.
    std::vector<Preset> presets() const;
    // The unit's current preset; none without a unit. Setting it with no
    // unit held does nothing.
    std::optional<Preset> currentPreset() const;
    void setCurrentPreset(const std::optional<Preset>& preset);

    // Starts or stops playback; true when playing afterwards. Main thread.
    bool togglePlayback();
    // Stops playback and takes the effect out of the engine. Main thread.
    void cleanup();
    // Warns while no audio unit is held (always, in the application).
    void connectParametersToControls();

    // Whether the start-up road has ended, with the effect inserted and
    // announced or at a step that failed. Any thread.
    bool hasFinishedStartingUp() const { return finished_.load(); }
    // Whether the effect was found, instantiated and inserted into the
    // engine. Any thread.
    bool hasLoadedEffect() const { return loaded_.load(); }

private:
    AUExtensionManager(std::shared_ptr<AUExtensionManagerDelegate> delegate,
                       std::shared_ptr<AUEnginePlayerInterface> player);

    // The start-up road.
    void loadForRelease();
    void selectfoundComponent(const std::shared_ptr<platform::audioengine::AVAudioUnitComponent>& component,
                              std::function<void()> completionHandler);
    void log(const platform::audiounit::AudioComponentDescription& description);
    void selectAudioUnitWithComponentDescription(
        const std::optional<platform::audiounit::AudioComponentDescription>& description,
        std::function<void()> completionHandler);
    void onFoundComponent();

    const std::shared_ptr<AUEnginePlayerInterface> auEngine_;
    // Held weakly: the delegate, the screen, holds the manager.
    std::weak_ptr<AUExtensionManagerDelegate> delegate_;
    // The effect's component name: manufacturer code, a colon, a blank and
    // the product name. Nothing reads it.
    const std::string componentName = "KVRM: Zov Chorus Extension";
    // The unit whose presets `presets` and `currentPreset` give; the
    // application never sets it, so both stay empty.
    std::shared_ptr<platform::audiounit::AUAudioUnit> audioUnit_;
    platform::audiounit::AudioComponentDescription componentDescription_;
    std::vector<std::shared_ptr<platform::audioengine::AVAudioUnitComponent>> _availableAudioUnits;
    std::atomic<bool> finished_{false};
    std::atomic<bool> loaded_{false};
};

}  // namespace zov
