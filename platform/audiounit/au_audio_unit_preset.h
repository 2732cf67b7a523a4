#pragma once

#include "platform/foundation/url.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform::audiounit {

// Whether a file's extension marks a preset file: "aupreset" in any case.
bool isPresetFileExtension(std::string_view extension);

// Whether a listing of `folder` shows its entry `entry` as a preset: its
// extension marks a preset file, and it is not the file that a Mac keeps
// beside a preset ("._Chorus.aupreset" beside "Chorus.aupreset" on a FAT
// stick; see apple_double.h), which is left out and left as it is.
bool isListedAsPreset(const foundation::URL& folder, const std::string& entry);

// The file of the preset `name` in `folder`: "<name>.aupreset" when it
// exists, else the entry that a listing shows as that preset, whose
// extension is written in other letters ("<name>.AUPRESET"), and
// "<name>.aupreset" when there is neither. A folder so named holds no
// preset and is passed over for a file of the preset's; it is the answer
// only when there is no such file. `name` must be one path component.
// Such an entry is taken from the folder's last listing while it is still
// there (see PresetFileIndex), so that finding it costs what finding
// "<name>.aupreset" does; the folder is listed again only when the preset
// is not found so.
foundation::URL presetFileURL(const foundation::URL& folder, const std::string& name);

// The file that saving or deleting the preset `name` in `folder` changes:
// presetFileURL()'s, but where the file system found that file under another
// name (it does not tell capital from small letters, see folded_names.h),
// the name it holds when that is the preset's own file in other letters of
// the extension ("Chorus.AUPRESET" for "Chorus"), so that it is replaced as
// anywhere. Another preset's file found so ("Chorus.aupreset" for "chorus")
// stays the answer's to refuse: a write there fails, and a deletion must
// not remove it. Lists the folder only where the file system does not tell
// capital from small letters and a file stands at the name.
foundation::URL changeablePresetFileURL(const foundation::URL& folder, const std::string& name);

// The file that loading the preset `name` in `folder` reads: the one that
// saving it writes (changeablePresetFileURL), none when that is another
// preset's file. (Opened by the other name, a file a save replaced a moment
// ago may still be the old one on a disk mounted through FUSE, which keeps
// a name it has looked up for a while.)
std::optional<foundation::URL> loadablePresetFileURL(const foundation::URL& folder, const std::string& name);

// The names that preset files take in `folder`, so that a new preset is
// given none of them: every entry whose extension marks a preset file,
// whatever its case and whatever the entry is, without that extension. What
// a Mac keeps beside a preset takes its name too, though no listing shows it
// (see isListedAsPreset): told by names alone, no file is opened, which on a
// FAT stick through FUSE costs as much as the whole listing for each. Empty
// when the folder cannot be listed.
std::set<std::string> presetNames(const foundation::URL& folder);

// A preset of an audio unit: factory presets are numbered from 0, user
// presets carry negative numbers.
struct AUAudioUnitPreset {
    std::int64_t number = 0;
    std::string name;

    // "<AUAudioUnitPreset: 0 \"Name\">"
    std::string description() const {
        return "<AUAudioUnitPreset: " + std::to_string(number) + " \"" + name + "\">";
    }
    friend bool operator==(const AUAudioUnitPreset&, const AUAudioUnitPreset&) = default;
};

}  // namespace platform::audiounit
