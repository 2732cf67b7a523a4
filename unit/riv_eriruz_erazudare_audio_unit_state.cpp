// The full state, the factory and user presets of the audio unit, and the
// road by which a preset's values reach its parameters.

#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "common/folders.h"
#include "common/log.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_manager.h"
#include "presets/zov_preset.h"
#include "unit/preset_folders.h"

#include <exception>
#include <limits>
#include <utility>

namespace zov {

namespace pa = platform::audiounit;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::plist::Dictionary;

namespace {

// The factory listing keeps the log name it has always had.
const std::string kFactoryName = "Marnoplex_AudioUnit";

bool exists(const URL& url) { return FileManager::defaultManager().fileExists(url.path()); }

// The file of the preset `name` in `folder`, found as saves find it (see
// pa::loadablePresetFileURL); absent when there is no folder, the name would
// not stay inside it, or the file system finds another preset's file for it
// ("Chorus.aupreset" for "chorus").
std::optional<URL> presetFile(const std::optional<URL>& folder, const std::string& name) {
    if (!folder || !isSinglePathComponent(name)) {
        return std::nullopt;
    }
    return pa::loadablePresetFileURL(*folder, name);
}

}  // namespace

std::optional<URL> Riv_Eriruz_Erazudare_AudioUnit::userPresetsFolder() { return userPresetsURL(); }

// --- turns at the state -----------------------------------------------------------

Riv_Eriruz_Erazudare_AudioUnit::StateTurn::StateTurn(Riv_Eriruz_Erazudare_AudioUnit& unit)
    : unit_(unit), lock_(unit.stateMutex_) {
    if (unit_.stateDepth_++ == 0) {
        unit_.stateOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
}

Riv_Eriruz_Erazudare_AudioUnit::StateTurn::~StateTurn() noexcept(false) {
    std::vector<std::shared_ptr<pa::AUParameter>> untold;
    if (--unit_.stateDepth_ == 0) {
        unit_.stateOwner_.store(std::thread::id(), std::memory_order_relaxed);
        untold.swap(unit_.untold_);
    }
    lock_.unlock();
    // Host code runs only now: the unit's lock is free, and so is the
    // process's preset delegate slot, which every applying read lets go of
    // before its operation ends. Whatever lock an observer takes, no thread
    // that holds it can be waiting here on one of ours. Nothing of the unit
    // is touched from here on: an observer may let go of the last hold on it.
    std::exception_ptr thrown;
    for (const auto& parameter : untold) {
        try {
            parameter->announceValue();
        } catch (...) {
            // Every value is applied already: an observer that misses one
            // would go on showing a value the unit no longer holds.
            if (!thrown) {
                thrown = std::current_exception();
            }
        }
    }
    if (thrown && std::uncaught_exceptions() == leaving_) {
        std::rethrow_exception(thrown);
    }
}

// --- full state -------------------------------------------------------------------

std::optional<Dictionary> Riv_Eriruz_Erazudare_AudioUnit::fullState() {
    const StateTurn turn(*this);
    ZovPreset preset;
    preset.setDescription(componentDescription(), kStateVersion, "Zov Chorus Preset");
    preset.makeFromTree(parameterTree().get());
    _fullState = preset.getDictionary();
    return _fullState;
}

void Riv_Eriruz_Erazudare_AudioUnit::setFullState(std::optional<Dictionary> state) {
    applyFullState(std::move(state));
}

bool Riv_Eriruz_Erazudare_AudioUnit::applyFullState(std::optional<Dictionary> state) {
    const StateTurn turn(*this);
    std::optional<Dictionary> kept = std::exchange(_fullState, state);
    ZovPreset check;
    {
        // Held empty, so that this read cannot reach another unit that
        // applies a preset on another thread.
        ZovPreset::ScopedDelegate inspecting(nullptr);
        check.makeFromState(state);
    }
    if (!check.checkDescription(componentDescription(), kStateVersion)) {
        debugprint(kName + "::fullState : ERROR: The component description of the patch does not match.");
        _fullState = std::move(kept);
        return false;
    }
    ZovPreset applied;
    {
        ZovPreset::ScopedDelegate applying(shared_from_this());
        applied.makeFromState(state);
    }
    _fullState = applied.getDictionary();
    return true;
}

void Riv_Eriruz_Erazudare_AudioUnit::onFoundParameter(std::int64_t, const std::string&, std::uint64_t address,
                                                      float value) {
    if (address > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        // Narrowing would land on some other parameter.
        logUnknownParameter(std::to_string(address));
        return;
    }
    // Held to its parameter's range there, like a value by any other road.
    setParameter(static_cast<std::int32_t>(address), value);
}

// --- presets ----------------------------------------------------------------------

bool Riv_Eriruz_Erazudare_AudioUnit::supportsUserPresets() {
    debugprint(kName + "::supportsUserPresets: true");
    return true;
}

std::optional<std::vector<pa::AUAudioUnitPreset>> Riv_Eriruz_Erazudare_AudioUnit::factoryPresets() {
    const StateTurn turn(*this);
    // A missing folder lists as empty and is not made here: the installer
    // makes it, and one made before an installation could complete would
    // look installed. Something else in its place cannot be listed;
    // ensureDirectoryExists() says why.
    const auto folder = factoryPresetsURL();
    bool isFolder = false;
    const bool present = folder && FileManager::defaultManager().fileExists(folder->path(), isFolder);
    if (!folder || (present && !isFolder && !ensureDirectoryExists(*folder))) {
        debugprint(kFactoryName + "::factoryPresets : ERROR: Could not create required preset folders.");
        return presets;
    }
    presets.clear();
    if (!present) {
        return presets;
    }
    platform::foundation::Error error;
    const auto names = FileManager::defaultManager().contentsOfDirectory(folder->path(), &error);
    if (!names) {
        debugprint(kFactoryName + "::factoryPresets : ERROR: Creating factory presets failed: " +
                   error.localizedDescription);
        return presets;
    }
    for (const std::string& name : *names) {
        const URL file = folder->appendingPathComponent(name);
        if (exists(file) && pa::isListedAsPreset(*folder, name)) {
            presets.push_back({static_cast<std::int64_t>(presets.size()),
                               file.deletingPathExtension().lastPathComponent()});
        }
    }
    return presets;
}

std::optional<pa::AUAudioUnitPreset> Riv_Eriruz_Erazudare_AudioUnit::currentPreset() {
    const StateTurn turn(*this);
    return _currentPreset;
}

void Riv_Eriruz_Erazudare_AudioUnit::setCurrentPreset(std::optional<pa::AUAudioUnitPreset> preset) {
    const StateTurn turn(*this);
    if (!preset) {
        _currentPreset.reset();
        return;
    }
    if (preset->number < 0) {
        // A file that is missing, cannot be read or holds another unit's
        // state applies nothing: the sound is still the last preset's, and
        // so is the selection.
        bool applied = false;
        try {
            applied = applyFullState(presetState(*preset));
        } catch (const pa::OSStatusError&) {
        }
        if (!applied) {
            debugprint(kName + "::currentPreset : ERROR: Unable to restore set for preset " + preset->name);
            return;
        }
        _currentPreset = preset;
        return;
    }
    // Factory presets are the same for every instance: a host may list them
    // on one and select one on another, or restore a project's selection on
    // an instance that never listed them. The name finds the file; a
    // selection by number alone (no name) takes the name the folder's
    // listing gives that number now.
    if (preset->name.empty()) {
        const auto listed = factoryPresets().value_or(std::vector<pa::AUAudioUnitPreset>{});
        if (static_cast<std::uint64_t>(preset->number) >= listed.size()) {
            debugprint(kName + "::currentPreset : ERROR: The preset number " + std::to_string(preset->number) +
                       " is invalid.");
            return;
        }
        preset = listed[static_cast<std::size_t>(preset->number)];
    }
    const auto file = presetFile(factoryPresetsURL(), preset->name);
    if (!file || !exists(*file)) {
        debugprint(kName + "::currentPreset : ERROR: The preset file '" + preset->name + ".aupreset' does not exist.");
        return;
    }
    bool applied = false;
    {
        // Factory files are ours: applied without comparing their description.
        ZovPreset::ScopedDelegate applying(shared_from_this());
        applied = ZovPreset().load(*file);
    }
    if (!applied) {
        // A damaged file applied nothing: the sound is still the last
        // preset's, and so is the selection.
        debugprint(kName + "::currentPreset : ERROR: Unable to restore set for preset " + preset->name);
        return;
    }
    _currentPreset = preset;
}

Dictionary Riv_Eriruz_Erazudare_AudioUnit::presetState(const pa::AUAudioUnitPreset& userPreset) {
    const StateTurn turn(*this);
    const auto file = presetFile(userPresetsURL(), userPreset.name);
    if (!file || !exists(*file)) {
        debugprint(kName + "::presetState() : ERROR: The preset file '" + userPreset.name +
                   ".aupreset' does not exist.");
        throw pa::OSStatusError(pa::kAudioUnitErr_InvalidFilePath);
    }
    ZovPreset preset;
    {
        ZovPreset::ScopedDelegate inspecting(nullptr);
        preset.load(*file);
    }
    return preset.getDictionary();
}

}  // namespace zov
