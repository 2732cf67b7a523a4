// The base unit's full state and its store of user presets.

#include "platform/audiounit/au_audio_unit.h"

#include "platform/ascii.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/audiounit/preset_file_index.h"
#include "platform/foundation/apple_double.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/folded_names.h"
#include "platform/foundation/url.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::audiounit {

using foundation::FileManager;
using foundation::URL;

namespace {

constexpr const char* kPresetExtension = "aupreset";

// Presets as a listing finds them: each one's name and the entry holding it.
using ListedPresets = std::vector<std::pair<std::string, std::string>>;

// The entries of `folder` that may hold presets, in the listing's order (by
// entry name): the name and the entry of every entry whose extension marks
// a preset file, whatever the entry is, what a Mac keeps beside a preset
// among them. The index keeps where each lies. nullopt when the folder
// cannot be listed.
//
// Told by their names alone: a look inside each of the Mac's files, on a
// FAT stick through FUSE, costs as much as the whole listing, which a
// search for one preset's file pays only for the entry it finds.
std::optional<ListedPresets> listPresetFiles(const URL& folder) {
    const auto entries = FileManager::defaultManager().contentsOfDirectory(folder.path());
    if (!entries) {
        return std::nullopt;
    }
    ListedPresets presets;
    for (const std::string& entry : *entries) {
        const URL listed = folder.appendingPathComponent(entry);
        if (isPresetFileExtension(listed.pathExtension())) {
            presets.emplace_back(listed.deletingPathExtension().lastPathComponent(), entry);
        }
    }
    PresetFileIndex::shared().remember(folder.path(), presets);
    return presets;
}

// The presets of `folder` as a listing shows them (see isListedAsPreset):
// listPresetFiles() without the Mac's files.
std::optional<ListedPresets> listPresets(const URL& folder) {
    auto presets = listPresetFiles(folder);
    if (presets) {
        std::erase_if(*presets, [&folder](const auto& preset) { return !isListedAsPreset(folder, preset.second); });
    }
    return presets;
}

}  // namespace

bool isPresetFileExtension(std::string_view extension) {
    return equalIgnoringAsciiCase(extension, kPresetExtension);
}

bool isListedAsPreset(const URL& folder, const std::string& entry) {
    const URL listed = folder.appendingPathComponent(entry);
    return isPresetFileExtension(listed.pathExtension()) && !foundation::isAppleDoubleFile(listed.path());
}

URL presetFileURL(const URL& folder, const std::string& name) {
    const URL file = folder.appendingPathComponent(name + "." + kPresetExtension);
    auto& manager = FileManager::defaultManager();
    // A folder named like a preset holds none (userPresets() lists no
    // folder), so a file of the preset's is looked for past it; without
    // one the folder still stands for the name, so nothing is saved beside
    // it under that name.
    std::optional<URL> folderOfName;
    const auto isPresetFile = [&](const URL& url) {
        bool isFolder = false;
        if (!manager.fileExists(url.path(), isFolder)) {
            return false;
        }
        if (isFolder && !folderOfName) {
            folderOfName = url;
        }
        return !isFolder;
    };
    if (isPresetFile(file)) {
        return file;
    }
    // Written in other letters: where the folder's last listing found it,
    // while it is there, else where a listing finds it now; never in what
    // a Mac keeps beside a preset, which a listing shows as none.
    const auto isListedPresetFile = [&](const std::string& entry) {
        return isPresetFile(folder.appendingPathComponent(entry)) && isListedAsPreset(folder, entry);
    };
    if (const auto entry = PresetFileIndex::shared().entry(folder.path(), name); entry && isListedPresetFile(*entry)) {
        return folder.appendingPathComponent(*entry);
    }
    for (const auto& [listedName, entry] : listPresetFiles(folder).value_or(ListedPresets{})) {
        if (listedName == name && isListedPresetFile(entry)) {
            return folder.appendingPathComponent(entry);
        }
    }
    return folderOfName.value_or(file);
}

namespace {

// Whether the file system may have found `file` under a name other than its
// own: it is there, and so is its name with every letter in the other case
// (a preset file's name always has letters: its extension's). One look at
// an entry, where asking which name the file has lists the whole folder,
// which loads of a large folder must not pay for where capital and small
// letters differ.
bool mayBeFoundUnderAnotherName(const URL& file) {
    std::string swapped = file.lastPathComponent();
    for (char& c : swapped) {
        c = c == asciiUppercase(c) ? asciiLowercase(c) : asciiUppercase(c);
    }
    struct stat status {};
    return ::lstat(file.path().c_str(), &status) == 0 &&
           (::lstat(file.deletingLastPathComponent().appendingPathComponent(swapped).path().c_str(), &status) == 0 ||
            errno != ENOENT);
}

// The preset's file as loads, saves and deletes find it (see
// changeablePresetFileURL), and whether the file system took the name for
// another preset's file.
struct FoundPresetFile {
    URL file;
    bool anotherPresets = false;
};

FoundPresetFile findPresetFile(const URL& folder, const std::string& name) {
    const URL file = presetFileURL(folder, name);
    if (!mayBeFoundUnderAnotherName(file)) {
        return {file};
    }
    const auto other = foundation::otherNameFoundFor(file.path());
    if (!other) {
        return {file};
    }
    const URL found = folder.appendingPathComponent(*other);
    const bool ownFile = !other->empty() && isPresetFileExtension(found.pathExtension()) &&
                         found.deletingPathExtension().lastPathComponent() == name;
    return ownFile ? FoundPresetFile{found} : FoundPresetFile{file, true};
}

}  // namespace

URL changeablePresetFileURL(const URL& folder, const std::string& name) {
    return findPresetFile(folder, name).file;
}

std::optional<URL> loadablePresetFileURL(const URL& folder, const std::string& name) {
    auto found = findPresetFile(folder, name);
    return found.anotherPresets ? std::nullopt : std::optional(std::move(found.file));
}

std::set<std::string> presetNames(const URL& folder) {
    std::set<std::string> names;
    for (const auto& [name, entry] : listPresetFiles(folder).value_or(ListedPresets{})) {
        names.insert(name);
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
    const auto listed = listPresets(*folder);
    if (!listed) {
        return presets;
    }
    for (const auto& [name, entry] : *listed) {
        bool isFolder = false;
        if (FileManager::defaultManager().fileExists(folder->appendingPathComponent(entry).path(), isFolder) &&
            !isFolder) {
            presets.push_back({-static_cast<std::int64_t>(presets.size()) - 1, name});
        }
    }
    return presets;
}

plist::Dictionary AUAudioUnit::presetState(const AUAudioUnitPreset& userPreset) {
    const auto folder = userPresetsFolder();
    if (!folder || !foundation::isSinglePathComponent(userPreset.name)) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
    const auto file = loadablePresetFileURL(*folder, userPreset.name);
    const auto bytes =
        file ? foundation::contentsOfFile(*file, plist::PropertyListSerialization::maximumInputSize) : std::nullopt;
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
    // What a Mac keeps beside a preset is listed as none, and stays as the
    // Mac wrote it: a preset of its name is neither saved over it nor
    // deleted with it.
    URL file = changeablePresetFileURL(*folder, userPreset.name);
    if (foundation::isAppleDoubleFile(file.path())) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
    return file;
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
    // A folder in the file's place is no preset and is never removed, nor,
    // as a write never replaces it, is the file of another name that the
    // file system finds for this one ("Chorus.aupreset" for "chorus").
    auto& manager = FileManager::defaultManager();
    bool isFolder = false;
    if (!manager.fileExists(file.path(), isFolder) || isFolder || foundation::otherNameFoundFor(file.path()) ||
        !manager.removeItem(file)) {
        throw OSStatusError(kAudioUnitErr_InvalidFilePath);
    }
}

}  // namespace platform::audiounit
