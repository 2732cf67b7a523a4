// The base unit's full state and its store of user presets.

#include "platform/audiounit/au_audio_unit.h"

#include "platform/ascii.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"

#include <algorithm>

namespace platform::audiounit {

using foundation::FileManager;
using foundation::URL;

namespace {

constexpr const char* kPresetExtension = "aupreset";

}  // namespace

bool isPresetFileExtension(std::string_view extension) {
    return equalIgnoringAsciiCase(extension, kPresetExtension);
}

URL presetFileURL(const URL& folder, const std::string& name) {
    const URL file = folder.appendingPathComponent(name + "." + kPresetExtension);
    auto& manager = FileManager::defaultManager();
    if (manager.fileExists(file.path())) {
        return file;
    }
    for (const std::string& entry : manager.contentsOfDirectory(folder.path()).value_or(std::vector<std::string>{})) {
        const URL listed = folder.appendingPathComponent(entry);
        if (isPresetFileExtension(listed.pathExtension()) &&
            listed.deletingPathExtension().lastPathComponent() == name) {
            return listed;
        }
    }
    return file;
}

std::set<std::string> presetNames(const URL& folder) {
    std::set<std::string> names;
    for (const std::string& entry :
         FileManager::defaultManager().contentsOfDirectory(folder.path()).value_or(std::vector<std::string>{})) {
        const URL listed = folder.appendingPathComponent(entry);
        if (isPresetFileExtension(listed.pathExtension())) {
            names.insert(listed.deletingPathExtension().lastPathComponent());
        }
    }
    return names;
}

std::optional<plist::Dictionary> AUAudioUnit::fullState() { return full_state_; }

void AUAudioUnit::setFullState(std::optional<plist::Dictionary> state) { full_state_ = std::move(state); }

std::optional<URL> AUAudioUnit::userPresetsFolder() { return std::nullopt; }

std::vector<AUAudioUnitPreset> AUAudioUnit::userPresets() {
    std::vector<AUAudioUnitPreset> presets;
    const auto folder = userPresetsFolder();
    if (!folder) {
        return presets;
    }
    const auto names = FileManager::defaultManager().contentsOfDirectory(folder->path());
    if (!names) {
        return presets;
    }
    for (const std::string& name : *names) {
        const URL file = folder->appendingPathComponent(name);
        bool isFolder = false;
        if (isPresetFileExtension(file.pathExtension()) &&
            FileManager::defaultManager().fileExists(file.path(), isFolder) && !isFolder) {
            presets.push_back({-static_cast<std::int64_t>(presets.size()) - 1,
                               file.deletingPathExtension().lastPathComponent()});
        }
    }
    return presets;
}

plist::Dictionary AUAudioUnit::presetState(const AUAudioUnitPreset& userPreset) {
    const auto folder = userPresetsFolder();
    if (!folder || !foundation::isSinglePathComponent(userPreset.name)) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
    const URL file = presetFileURL(*folder, userPreset.name);
    const auto bytes = foundation::contentsOfFile(file, plist::PropertyListSerialization::maximumInputSize);
    if (!bytes) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
    const auto root = plist::PropertyListSerialization::propertyList(*bytes);
    const plist::Dictionary* state = root ? root->asDictionary() : nullptr;
    if (state == nullptr) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
    return *state;
}

URL AUAudioUnit::changeableUserPresetFile(const AUAudioUnitPreset& userPreset) {
    if (!supportsUserPresets()) {
        throw OSStatusError(kAudioUnitErr_InvalidProperty);
    }
    if (userPreset.number >= 0) {
        throw OSStatusError(kAudio_ParamError);
    }
    const auto folder = userPresetsFolder();
    if (!folder || !foundation::isSinglePathComponent(userPreset.name)) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
    return presetFileURL(*folder, userPreset.name);
}

void AUAudioUnit::saveUserPreset(const AUAudioUnitPreset& userPreset) {
    const URL file = changeableUserPresetFile(userPreset);
    const auto state = fullState();
    const auto bytes =
        state ? plist::PropertyListSerialization::data(plist::Value(*state), plist::PropertyListFormat::xml)
              : std::nullopt;
    if (!bytes) {
        throw OSStatusError(kAudio_ParamError);
    }
    if (!FileManager::defaultManager().createDirectory(file.deletingLastPathComponent(), true) ||
        !foundation::writeAtomically(file, *bytes)) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
}

void AUAudioUnit::deleteUserPreset(const AUAudioUnitPreset& userPreset) {
    const URL file = changeableUserPresetFile(userPreset);
    // A folder in the file's place is no preset and is never removed.
    auto& manager = FileManager::defaultManager();
    bool isFolder = false;
    if (!manager.fileExists(file.path(), isFolder) || isFolder || !manager.removeItem(file)) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
}

}  // namespace platform::audiounit
