/*
 * Gives an audio unit its base behaviour: it stores what the host sets and answers with neutral
 * defaults where a subclass offers nothing. The constructor looks the component up in the
 * registry, and the unit's names and version are read from that result. Low-level parameter calls
 * pass through one lookup into the tree that the virtual getter returns, so a subclass's own tree
 * serves them too. Allocation and deallocation move the allocated flag and the bus format locks in
 * opposite orders. Atomics, block slots and a mutex guard the values that threads may share; the
 * other settings are plain members.
 */
#include "platform/audiounit/au_audio_unit.h"

#include "platform/audiounit/au_parameter_tree.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/dispatch/queue.h"

#include <cmath>
#include <numeric>

namespace platform::audiounit {

namespace {

// A four-character code as plain ASCII text, '?' for bytes outside it.
std::string codeText(std::uint32_t code) {
    std::string text;
    // Takes the most significant byte first, so 0x61756678 reads "aufx". The text has four
    // characters whatever the code, as a zero byte becomes '?' too.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((code >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return text;
}

}  // namespace

AUAudioUnit::AUAudioUnit(const AudioComponentDescription& componentDescription,
                         AudioComponentInstantiationOptions options)
    : component_description_(componentDescription), options_(options),
      input_busses_(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::input)),
      output_busses_(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::output)) {
    // Checked before the registry is asked: a zero in one of the three codes counts as missing.
    // The throw leaves no unit behind, and its destructor does not run.
    if (componentDescription.componentType == 0 || componentDescription.componentSubType == 0 ||
        componentDescription.componentManufacturer == 0) {
        throw OSStatusError(kAudioUnitErr_FailedInitialization);
    }
    // May come back null, which is no error here; the name and version getters therefore test
    // component_ before they use it.
    component_ = AudioComponentRegistry::shared().componentFor(componentDescription);
}

AUAudioUnit::~AUAudioUnit() = default;

std::optional<std::string> AUAudioUnit::componentName() const {
    if (!component_) {
        return std::nullopt;
    }
    return component_->name;
}

// 0 also stands for a unit without a component, so the number alone does not tell the two apart.
std::uint32_t AUAudioUnit::componentVersion() const { return component_ ? component_->version : 0; }

std::optional<std::string> AUAudioUnit::audioUnitName() {
    const auto name = componentName();
    if (!name) {
        return std::nullopt;
    }
    // Splits at the first ": " only, and the 2 skips the colon and the space: "A: B: C" gives the
    // unit name "B: C" and the manufacturer "A". A name without the separator is all unit name.
    const auto colon = name->find(": ");
    return colon == std::string::npos ? *name : name->substr(colon + 2);
}

std::optional<std::string> AUAudioUnit::audioUnitShortName() { return std::nullopt; }

std::optional<std::string> AUAudioUnit::manufacturerName() {
    const auto name = componentName();
    if (!name) {
        return std::nullopt;
    }
    const auto colon = name->find(": ");
    // Without a separator the whole text already serves as the unit name, so no manufacturer is
    // claimed.
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return name->substr(0, colon);
}

std::string AUAudioUnit::description() {
    const auto& d = component_description_;
    return "<AUAudioUnit: " + audioUnitName().value_or("unnamed") + " (" + codeText(d.componentType) + " " +
           codeText(d.componentSubType) + " " + codeText(d.componentManufacturer) + ")>";
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::inputBusses() { return input_busses_; }

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::outputBusses() { return output_busses_; }

void AUAudioUnit::allocateRenderResources() {
    // The formats are locked before the flag is raised. The release store pairs with the acquire
    // load in renderResourcesAllocated(), so a thread that reads true from it also sees the locks.
    setBusFormatsLocked(true);
    allocated_.store(true, std::memory_order_release);
}

void AUAudioUnit::deallocateRenderResources() {
    // The reverse of allocation: the flag falls first, so it no longer says allocated once the
    // formats open. Calls are not counted; one deallocation undoes several allocations.
    allocated_.store(false, std::memory_order_release);
    setBusFormatsLocked(false);
}

void AUAudioUnit::setBusFormatsLocked(bool locked) {
    // The base's own arrays, not the virtual getters: a unit that presents
    // another unit's buses leaves their formats to that unit.
    for (const auto& array : {input_busses_, output_busses_}) {
        // Reaches only the buses that the arrays hold at this moment; empty arrays make it do
        // nothing.
        for (const auto& bus : *array) {
            bus->format_locked_ = locked;
        }
    }
}

void AUAudioUnit::reset() {}

AUInternalRenderBlock AUAudioUnit::internalRenderBlock() { return {}; }

AUAudioFrameCount AUAudioUnit::maximumFramesToRender() { return maximum_frames_.load(std::memory_order_relaxed); }

// Relaxed order is enough because the number stands alone and publishes no other data. It is
// stored as given, without a range check.
void AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) {
    maximum_frames_.store(frames, std::memory_order_relaxed);
}

bool AUAudioUnit::shouldBypassEffect() { return bypass_.load(std::memory_order_relaxed); }

void AUAudioUnit::setShouldBypassEffect(bool bypass) { bypass_.store(bypass, std::memory_order_relaxed); }

bool AUAudioUnit::isRenderingOffline() { return rendering_offline_; }

// A plain member, unlike the frame limit and the bypass flag: it must not be set on one thread
// while another reads it.
void AUAudioUnit::setRenderingOffline(bool offline) { rendering_offline_ = offline; }

std::int64_t AUAudioUnit::renderQuality() { return render_quality_; }

void AUAudioUnit::setRenderQuality(std::int64_t quality) { render_quality_ = quality; }

double AUAudioUnit::latency() { return 0.0; }

double AUAudioUnit::tailTime() { return 0.0; }

bool AUAudioUnit::canProcessInPlace() { return false; }

bool AUAudioUnit::canPerformInput() { return false; }

bool AUAudioUnit::canPerformOutput() { return false; }

bool AUAudioUnit::isMusicDeviceOrEffect() { return false; }

std::optional<std::vector<std::int64_t>> AUAudioUnit::channelCapabilities() { return std::nullopt; }

std::optional<std::vector<std::int64_t>> AUAudioUnit::channelMap() { return channel_map_; }

void AUAudioUnit::setChannelMap(std::optional<std::vector<std::int64_t>> map) { channel_map_ = std::move(map); }

bool AUAudioUnit::providesUserInterface() { return false; }

std::vector<std::size_t> AUAudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfiguration>& availableViewConfigurations) {
    std::vector<std::size_t> indexes(availableViewConfigurations.size());
    // Answers with positions in the offered list, not with configurations: three offered give 0,
    // 1, 2, and an empty list gives an empty answer.
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    return indexes;
}

std::shared_ptr<AUParameterTree> AUAudioUnit::parameterTree() { return parameter_tree_; }

void AUAudioUnit::setParameterTree(std::shared_ptr<AUParameterTree> tree) { parameter_tree_ = std::move(tree); }

std::vector<std::int64_t> AUAudioUnit::parametersForOverview(std::int64_t) { return {}; }

bool AUAudioUnit::allParameterValues() { return false; }

OSStatus AUAudioUnit::treeParameter(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                                    std::shared_ptr<AUParameter>& found) {
    // Scope is judged before element, and element before identifier, so a request wrong in several
    // ways gets the status of the first. These two refusals leave `found` untouched.
    if (scope != kAudioUnitScope_Global) {
        return kAudioUnitErr_InvalidScope;
    }
    if (element != 0) {
        return kAudioUnitErr_InvalidElement;
    }
    // Asks the virtual getter, not the member, so an overriding unit's tree is searched. The local
    // pointer keeps that tree alive during the search.
    const auto tree = parameterTree();
    found = tree ? tree->parameterWithAddress(parameter) : nullptr;
    return found ? noErr : kAudioUnitErr_InvalidParameter;
}

OSStatus AUAudioUnit::setParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterValue value, std::uint32_t) {
    std::shared_ptr<AUParameter> found;
    if (const OSStatus status = treeParameter(parameter, scope, element, found); status != noErr) {
        return status;
    }
    // NaN compares false with both ends of a range, so an ordinary range check would let it
    // through. The lookup comes first: NaN for an unknown parameter reports the parameter, not the
    // value.
    if (std::isnan(value)) {
        return kAudioUnitErr_InvalidParameterValue;
    }
    found->setValue(value);
    return noErr;
}

OSStatus AUAudioUnit::getParameterValue(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterValue* outValue) {
    std::shared_ptr<AUParameter> found;
    // On refusal `outValue` is not written, so the caller must look at the status before the
    // value. It has to point to storage, as it is not tested for null.
    if (const OSStatus status = treeParameter(parameter, scope, element, found); status != noErr) {
        return status;
    }
    *outValue = found->value();
    return noErr;
}

std::optional<std::vector<AUAudioUnitPreset>> AUAudioUnit::factoryPresets() { return std::nullopt; }

std::optional<AUAudioUnitPreset> AUAudioUnit::currentPreset() { return current_preset_; }

// Only records the choice; no parameter or state changes here, so a unit whose presets carry
// settings applies them in its override.
void AUAudioUnit::setCurrentPreset(std::optional<AUAudioUnitPreset> preset) { current_preset_ = std::move(preset); }

bool AUAudioUnit::supportsUserPresets() { return false; }

std::vector<std::string> AUAudioUnit::MIDIOutputNames() { return {}; }

std::int64_t AUAudioUnit::virtualMIDICableCount() { return 0; }

bool AUAudioUnit::supportsMPE() { return false; }

AUMIDIOutputEventBlock AUAudioUnit::MIDIOutputEventBlock() { return midi_output_event_block_.get(); }

void AUAudioUnit::setMIDIOutputEventBlock(AUMIDIOutputEventBlock block) {
    midi_output_event_block_.set(std::move(block));
}

std::int64_t AUAudioUnit::MIDIOutputBufferSizeHint() { return midi_output_buffer_size_hint_; }

void AUAudioUnit::setMIDIOutputBufferSizeHint(std::int64_t hint) { midi_output_buffer_size_hint_ = hint; }

AUScheduleMIDIEventBlock AUAudioUnit::scheduleMIDIEventBlock() { return {}; }

AUHostMusicalContextBlock AUAudioUnit::musicalContextBlock() { return musical_context_block_.get(); }

void AUAudioUnit::setMusicalContextBlock(AUHostMusicalContextBlock block) {
    musical_context_block_.set(std::move(block));
}

AUHostTransportStateBlock AUAudioUnit::transportStateBlock() { return transport_state_block_.get(); }

void AUAudioUnit::setTransportStateBlock(AUHostTransportStateBlock block) {
    transport_state_block_.set(std::move(block));
}

void AUAudioUnit::requestViewController(
    std::function<void(std::shared_ptr<ui::UIViewController>)> completionHandler) {
    std::weak_ptr<ui::UIViewController> controller;
    {
        // Held only for the copy, since a weak pointer may not be copied while setViewController()
        // assigns it. The handler runs later, outside the lock.
        const std::lock_guard lock(view_controller_mutex_);
        controller = view_controller_;
    }
    // The closure holds the weak pointer and the handler but not the unit, so the unit may be gone
    // when it runs. A controller named after this request does not change its answer.
    dispatch::DispatchQueue::main().async(
        [controller = std::move(controller), completionHandler = std::move(completionHandler)] {
            // Locked only now, so a waiting request does not keep the controller alive; if it has
            // gone meanwhile, the handler gets null. The handler must be callable, as it is not
            // tested.
            completionHandler(controller.lock());
        });
}

void AUAudioUnit::setViewController(std::weak_ptr<ui::UIViewController> viewController) {
    const std::lock_guard lock(view_controller_mutex_);
    view_controller_ = std::move(viewController);
}

}  // namespace platform::audiounit
