// The audio unit's own preset-file operations: the editor's save and load,
// and the maker of random factory presets.

#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "common/capitals.h"
#include "common/folders.h"
#include "common/log.h"
#include "platform/foundation/file_manager.h"
#include "presets/zov_preset.h"
#include "unit/parameter_addresses.h"
#include "unit/preset_folders.h"

#include <algorithm>
#include <cerrno>

namespace zov {

namespace pa = platform::audiounit;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::plist::Dictionary;

namespace {

const std::string& kName = Riv_Eriruz_Erazudare_AudioUnit::kName;

// The folder made sure of, or absent after the method's line was logged.
std::optional<URL> presetFolder(const std::optional<URL>& folder, const char* method,
                                platform::Error* error = nullptr) {
    if (!folder && error != nullptr) {
        *error = platform::Error::posix(ENOENT);  // no documents folder at all
    }
    if (!folder || !ensureDirectoryExists(*folder, "ensureDirectoryExists()", error)) {
        debugprint(kName + "::" + method + " : ERROR: Could not ceate preset directory.");
        return std::nullopt;
    }
    return folder;
}

// How a preset file is written over what stands at its name.
enum class Saving {
    replacing,  // an existing preset of the name is replaced
    asNew,      // only where no preset of the name is, else EEXIST
};

// Writes `state` as the preset file `filename` + ".aupreset" in the folder
// `folderURL`, made sure of first; `method` names the caller in the lines.
// The factory's maker also logs the file's path. `error`, when given, says
// why a write failed.
bool writePreset(const std::optional<URL>& folderURL, const std::string& filename, const char* method,
                 const std::optional<Dictionary>& state, bool logPath, platform::Error* error = nullptr,
                 Saving saving = Saving::replacing) {
    if (!isSinglePathComponent(filename)) {
        debugprint(kName + "::" + method + " : ERROR: The preset name '" + filename +
                   "' is not a single path component.");
        if (error != nullptr) {
            *error = platform::Error::posix(EINVAL);
        }
        return false;
    }
    const auto folder = presetFolder(folderURL, method, error);
    if (!folder) {
        return false;
    }
    // An existing preset of that name is replaced under its own file name,
    // or, saved as new, it takes the name, whatever the case of its
    // extension.
    const URL file = pa::changeablePresetFileURL(*folder, filename);
    if (saving == Saving::asNew && FileManager::defaultManager().fileExists(file.path())) {
        if (error != nullptr) {
            *error = platform::Error::posix(EEXIST);
        }
        return false;
    }
    ZovPreset preset;
    {
        ZovPreset::ScopedDelegate inspecting(nullptr);
        preset.makeFromState(state);
    }
    if (logPath) {
        safeprint(file.path());
    }
    return saving == Saving::asNew ? preset.saveNew(file, error) : preset.save(file, error);
}

}  // namespace

bool Riv_Eriruz_Erazudare_AudioUnit::savePreset(const std::string& filename, platform::Error* error) {
    const StateTurn turn(*this);
    return writePreset(userPresetsURL(), filename, "savePreset()", fullState(), false, error);
}

bool Riv_Eriruz_Erazudare_AudioUnit::saveNewPreset(const std::string& filename, platform::Error* error) {
    std::lock_guard lock(stateMutex_);
    return writePreset(userPresetsURL(), filename, "savePreset()", fullState(), false, error, Saving::asNew);
}

bool Riv_Eriruz_Erazudare_AudioUnit::saveFactoryPreset(const std::string& filename) {
    const StateTurn turn(*this);
    return writePreset(factoryPresetsURL(), filename, "saveFactoryPreset()", fullState(), true);
}

void Riv_Eriruz_Erazudare_AudioUnit::makeFactoryPresets() {
    for (const std::string& capital : capitals()) {
        if (!makeRandomPreset(capital)) {
            return;
        }
    }
}

bool Riv_Eriruz_Erazudare_AudioUnit::makeRandomPreset(const std::string& filename) {
    const StateTurn turn(*this);
    for (const auto& parameter : parameterTree()->allParameters()) {
        const pa::AUParameterAddress address = parameter->address();
        if (address >= kControllerAddressOffset || parameter->unit() == pa::kAudioUnitParameterUnit_Boolean ||
            address == kDisplayContrast || address == kGainIn || address == kGainOut) {
            continue;
        }
        // 0 <= r <= 1: the float nearest to the largest draws is 2^32 itself.
        const float r = static_cast<float>(randomSource_()) / 4294967296.0f;
        const float value = std::clamp(r * parameter->maxValue(), parameter->minValue(), parameter->maxValue());
        setParameter(static_cast<std::int32_t>(address), value);
    }
    return saveFactoryPreset(filename + " Chorus");
}

bool Riv_Eriruz_Erazudare_AudioUnit::loadPreset(const std::string& filename) {
    const StateTurn turn(*this);
    const auto logMissing = [](const std::string& path) {
        debugprint(kName + "::loadPreset() : ERROR: The preset '" + path + "' does not exist.");
    };
    if (!isSinglePathComponent(filename)) {
        // A name that would reach outside the folder names no preset there;
        // nothing is created or read for it.
        const auto folder = userPresetsURL();
        logMissing((folder ? folder->path() + "/" : std::string()) + filename);
        return false;
    }
    const auto folder = presetFolder(userPresetsURL(), "loadPreset()");
    if (!folder) {
        return false;
    }
    const URL file = folder->appendingPathComponent(filename);
    if (!FileManager::defaultManager().fileExists(file.path())) {
        logMissing(file.path());
        return false;
    }
    return loadPresetFile(file);
}

bool Riv_Eriruz_Erazudare_AudioUnit::loadPresetFile(const URL& url) {
    const StateTurn turn(*this);
    ZovPreset preset;
    {
        ZovPreset::ScopedDelegate inspecting(nullptr);
        preset.load(url);
    }
    if (!preset.checkDescription(componentDescription(), kStateVersion)) {
        safeprint(kName + "::loadPresetFile() : ERROR: The component description of the loaded preset does not match.");
        return false;
    }
    setFullState(preset.getDictionary());
    updateParameters();
    return true;
}

}  // namespace zov
