#pragma once

#include "platform/audiounit/au_audio_unit_bus_array.h"
#include "platform/audiounit/au_audio_unit_preset.h"
#include "platform/audiounit/au_audio_unit_view_configuration.h"
#include "platform/audiounit/audio_component_registry.h"
#include "platform/audiounit/audio_unit_handle.h"
#include "platform/audiounit/block_slot.h"
#include "platform/audiounit/component_description.h"
#include "platform/audiounit/render_blocks.h"
#include "platform/foundation/url.h"
#include "platform/plist/dictionary.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class UIViewController;
}

namespace platform::audiounit {

class AUParameter;
class AUParameterTree;

// The base class of every audio unit: its identity, buses, render resources,
// render block, parameters, presets, MIDI output and the host's blocks.
// Subclasses override what they provide; the base answers with what a unit
// that provides nothing would say (no buses, no render block, no presets).
//
// Property getters are not const: overrides may log or rebuild what they
// return. Everything runs on the threads on which the host calls the unit,
// never on the render thread, unless a comment says otherwise; the host does
// not render while it allocates, deallocates or resets.
class AUAudioUnit {
public:
    // Throws OSStatusError(kAudioUnitErr_FailedInitialization) for a
    // description without type, subtype or manufacturer. The unit takes its
    // component (name, version) from the registry when one is registered
    // with this type, subtype and manufacturer.
    explicit AUAudioUnit(const AudioComponentDescription& componentDescription,
                         AudioComponentInstantiationOptions options = 0);
    virtual ~AUAudioUnit();

    AUAudioUnit(const AUAudioUnit&) = delete;
    AUAudioUnit& operator=(const AUAudioUnit&) = delete;

    // --- identity -----------------------------------------------------------

    const AudioComponentDescription& componentDescription() const { return component_description_; }
    // The options the unit was constructed with.
    AudioComponentInstantiationOptions instantiationOptions() const { return options_; }
    // The registered component; null for a unit made outside the registry.
    const AudioComponent& component() const { return component_; }
    // "Manufacturer: Unit name", the component's registered name.
    std::optional<std::string> componentName() const;
    std::uint32_t componentVersion() const;
    // The parts of componentName after and before ": ".
    virtual std::optional<std::string> audioUnitName();
    virtual std::optional<std::string> audioUnitShortName();
    virtual std::optional<std::string> manufacturerName();
    // A name the host gives the instance, for its own display.
    std::optional<std::string> contextName() const { return context_name_; }
    void setContextName(std::optional<std::string> name) { context_name_ = std::move(name); }
    // "<AUAudioUnit: PeakLimiter (aufx lmtr appl)>"
    virtual std::string description();
    // The handle for AudioUnitSetParameter and AudioUnitGetParameter.
    AudioUnit audioUnit() { return this; }

    // --- buses ----------------------------------------------------------------

    // Never null. The base's arrays start empty; a subclass fills them with
    // replaceBusses() or overrides the getters to present other buses.
    virtual std::shared_ptr<AUAudioUnitBusArray> inputBusses();
    virtual std::shared_ptr<AUAudioUnitBusArray> outputBusses();

    // --- render resources -----------------------------------------------------

    // Overrides call the base implementation, which records the allocation
    // and fixes the formats of the buses in the base's own arrays until
    // deallocation. Throws OSStatusError.
    virtual void allocateRenderResources();
    virtual void deallocateRenderResources();
    bool renderResourcesAllocated() const { return allocated_.load(std::memory_order_acquire); }
    // Clears rendering state (delay lines, envelopes); parameters stay.
    virtual void reset();

    // The block the host calls once per cycle on its real-time thread. Each
    // read may make a new block; the host reads it once, off the render
    // thread, and keeps it. The base has none (an empty function).
    virtual AUInternalRenderBlock internalRenderBlock();

    // Largest frame count per render cycle; 512 until the host changes it.
    virtual AUAudioFrameCount maximumFramesToRender();
    virtual void setMaximumFramesToRender(AUAudioFrameCount frames);
    virtual bool shouldBypassEffect();
    virtual void setShouldBypassEffect(bool bypass);
    virtual bool isRenderingOffline();
    virtual void setRenderingOffline(bool offline);
    virtual std::int64_t renderQuality();
    virtual void setRenderQuality(std::int64_t quality);

    // --- fixed properties -----------------------------------------------------

    virtual double latency();   // seconds
    virtual double tailTime();  // seconds
    virtual bool canProcessInPlace();
    virtual bool canPerformInput();
    virtual bool canPerformOutput();
    virtual bool isMusicDeviceOrEffect();
    // Pairs of supported input and output channel counts; absent when any
    // pairing of the buses' maximum channel counts works.
    virtual std::optional<std::vector<std::int64_t>> channelCapabilities();
    virtual std::optional<std::vector<std::int64_t>> channelMap();
    virtual void setChannelMap(std::optional<std::vector<std::int64_t>> map);
    virtual bool providesUserInterface();
    // The indexes of the offered configurations the editor supports; the base
    // supports them all.
    virtual std::vector<std::size_t> supportedViewConfigurations(
        const std::vector<AUAudioUnitViewConfiguration>& availableViewConfigurations);

    // --- parameters -----------------------------------------------------------

    virtual std::shared_ptr<AUParameterTree> parameterTree();
    virtual void setParameterTree(std::shared_ptr<AUParameterTree> tree);
    // Addresses of the parameters a host should show in a compact view.
    virtual std::vector<std::int64_t> parametersForOverview(std::int64_t count);
    virtual bool allParameterValues();
    // The low-level parameter access behind AudioUnitSetParameter and
    // AudioUnitGetParameter. The base answers from parameterTree(): the
    // identifier is the address of a parameter of the tree, in the global
    // scope, element 0. A set goes to the parameter as the tree's own
    // setValue does (its implementor, who holds the value to its range, and
    // then its observers), at once, whatever the buffer offset; a get reads
    // the parameter's value. Refused with kAudioUnitErr_InvalidScope,
    // kAudioUnitErr_InvalidElement or kAudioUnitErr_InvalidParameter (also
    // without a tree), and a set of NaN, which no parameter holds, with
    // kAudioUnitErr_InvalidParameterValue; nothing changes then.
    virtual OSStatus setParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue value,
                                       std::uint32_t bufferOffsetInFrames);
    virtual OSStatus getParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue* outValue);

    // --- presets --------------------------------------------------------------

    virtual std::optional<std::vector<AUAudioUnitPreset>> factoryPresets();
    virtual std::optional<AUAudioUnitPreset> currentPreset();
    virtual void setCurrentPreset(std::optional<AUAudioUnitPreset> preset);
    virtual bool supportsUserPresets();
    // The presets stored in userPresetsFolder(): every file listed as a
    // preset (its extension "aupreset" in any case, and not what a Mac keeps
    // beside a preset: see isListedAsPreset), in name order, numbered -1,
    // -2, ...
    virtual std::vector<AUAudioUnitPreset> userPresets();

    // The unit's whole state as one property-list dictionary, which a host
    // stores in its own documents and writes back when it reopens them. The
    // base keeps what was last written; absent at first.
    virtual std::optional<plist::Dictionary> fullState();
    virtual void setFullState(std::optional<plist::Dictionary> state);

    // The stored state of a user preset, read from its file in
    // userPresetsFolder(). Throws OSStatusError(kAudioUnitErr_InvalidFilePath)
    // when there is no such file or it holds no dictionary.
    virtual plist::Dictionary presetState(const AUAudioUnitPreset& userPreset);

    // Stores fullState() as the user preset's file "<name>.aupreset" in
    // userPresetsFolder() (see changeablePresetFileURL), creating the
    // folder, replacing an older file of that preset atomically. Throws
    // OSStatusError: kAudioUnitErr_InvalidProperty when the unit does not
    // support user presets, kAudio_ParamError for a number that is not
    // negative or a state that cannot be written as a property list,
    // kAudioUnitErr_InvalidFilePath for a name that is not one path
    // component, no folder, a file at the name that a Mac keeps beside
    // another ("._Chorus", see isListedAsPreset), or a failed write (nothing
    // is changed then).
    virtual void saveUserPreset(const AUAudioUnitPreset& userPreset);
    // Removes the user preset's file. Throws OSStatusError with the codes of
    // saveUserPreset; a missing file is kAudioUnitErr_InvalidFilePath, and so
    // is a file of another name that the file system finds for the preset's
    // (see changeablePresetFileURL), or one that a Mac keeps beside another,
    // which stay.
    virtual void deleteUserPreset(const AUAudioUnitPreset& userPreset);

    // --- MIDI -----------------------------------------------------------------

    virtual std::vector<std::string> MIDIOutputNames();
    virtual std::int64_t virtualMIDICableCount();
    virtual bool supportsMPE();
    // The host's MIDI output; stored by the base. Like the host's blocks
    // below, set and read on any threads at once, each read a whole block.
    virtual AUMIDIOutputEventBlock MIDIOutputEventBlock();
    virtual void setMIDIOutputEventBlock(AUMIDIOutputEventBlock block);
    virtual std::int64_t MIDIOutputBufferSizeHint();
    virtual void setMIDIOutputBufferSizeHint(std::int64_t hint);
    // The unit's own block for scheduling MIDI into it; the base has none.
    virtual AUScheduleMIDIEventBlock scheduleMIDIEventBlock();

    // --- the host's blocks (stored by the base) --------------------------------

    virtual AUHostMusicalContextBlock musicalContextBlock();
    virtual void setMusicalContextBlock(AUHostMusicalContextBlock block);
    virtual AUHostTransportStateBlock transportStateBlock();
    virtual void setTransportStateBlock(AUHostTransportStateBlock block);

    // --- the editor --------------------------------------------------------------

    // Hands the unit's editor to `completionHandler` on the main queue: the
    // view controller that the extension which made the unit named, or null
    // when it named none or the controller is gone. The host embeds the
    // controller's view. Any thread.
    void requestViewController(std::function<void(std::shared_ptr<ui::UIViewController>)> completionHandler);
    // Names the unit's editor; the extension's factory calls it for each
    // unit it makes. The unit does not keep the controller alive. Any thread.
    void setViewController(std::weak_ptr<ui::UIViewController> viewController);

protected:
    // Where the base keeps user presets, one property-list file per preset;
    // none by default, and then user presets can be neither saved nor
    // listed.
    virtual std::optional<foundation::URL> userPresetsFolder();

private:
    void setBusFormatsLocked(bool locked);
    // The tree's parameter behind a low-level identifier, or the status
    // that refuses it.
    OSStatus treeParameter(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                           std::shared_ptr<AUParameter>& found);
    // The file of a user preset that saveUserPreset() or deleteUserPreset()
    // may change; throws their errors for anything else.
    foundation::URL changeableUserPresetFile(const AUAudioUnitPreset& userPreset);

    AudioComponentDescription component_description_;
    AudioComponentInstantiationOptions options_;
    AudioComponent component_;
    std::optional<std::string> context_name_;
    std::shared_ptr<AUAudioUnitBusArray> input_busses_;
    std::shared_ptr<AUAudioUnitBusArray> output_busses_;
    std::atomic<bool> allocated_{false};
    std::atomic<AUAudioFrameCount> maximum_frames_{512};
    std::atomic<bool> bypass_{false};
    bool rendering_offline_ = false;
    std::int64_t render_quality_ = 127;
    std::optional<std::vector<std::int64_t>> channel_map_;
    std::shared_ptr<AUParameterTree> parameter_tree_;
    std::optional<AUAudioUnitPreset> current_preset_;
    std::optional<plist::Dictionary> full_state_;
    BlockSlot<AUMIDIOutputEventBlock> midi_output_event_block_;
    std::int64_t midi_output_buffer_size_hint_ = 0;
    BlockSlot<AUHostMusicalContextBlock> musical_context_block_;
    BlockSlot<AUHostTransportStateBlock> transport_state_block_;
    std::mutex view_controller_mutex_;
    std::weak_ptr<ui::UIViewController> view_controller_;
};

}  // namespace platform::audiounit
