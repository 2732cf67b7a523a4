#pragma once

#include "platform/plist/dictionary.h"

#include <cstdint>
#include <string>

namespace zov {

class PresetGroup;

// One parameter value of a preset: a "param N" dictionary of a group.
class PresetParam {
public:
    PresetParam() = default;
    PresetParam(std::uint64_t address, std::string identifier, float value);

    // "address" (unsigned integer), "identifier" (text), "value" (a real
    // holding the float exactly).
    platform::plist::Dictionary toDictionary() const;

    // Takes "identifier", "address" (any number, a real losing its fraction)
    // and "value" (any number, as a float) where present, then reports the
    // param to ZovPreset::foundParameter with the number of `group`.
    // A param whose known entries have the wrong kind, a negative or too
    // large address, or a value that is not a finite float, is malformed:
    // nothing is changed or reported, and the result is false.
    bool fromDictionary(const platform::plist::Dictionary& dict);

    // The group that read this param; null for a param built from a tree.
    // Groups outlive their params.
    const PresetGroup* group = nullptr;
    std::uint64_t address = 0;
    std::string identifier = "parameter";
    float value = 0.0f;
};

}  // namespace zov
