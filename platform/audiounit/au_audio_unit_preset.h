#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::audiounit {

// Whether a file's extension marks a preset file: "aupreset" in any case.
bool isPresetFileExtension(std::string_view extension);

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
