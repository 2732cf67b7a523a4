#pragma once

#include "platform/plist/dictionary.h"
#include "presets/preset_param.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zov {

// One parameter group of a preset: a "group N" dictionary. Its params refer
// back to it, so a group stays where it was made (no copies, no moves).
class PresetGroup {
public:
    PresetGroup() = default;
    explicit PresetGroup(std::string identifier) : identifier(std::move(identifier)) {}
    PresetGroup(const PresetGroup&) = delete;
    PresetGroup& operator=(const PresetGroup&) = delete;

    // Sorts `params` by address (in place: the list keeps that order), then
    // gives "identifier", "count" and "param 0", "param 1", ... in that order.
    platform::plist::Dictionary toDictionary();

    // Replaces `params` with the well-formed params of every entry whose key
    // contains "param" (entries whose value is no dictionary are skipped),
    // reporting each as it is read; takes "identifier" (then the group
    // number) when it is text. Ends with `params` sorted by address.
    void fromDictionary(const platform::plist::Dictionary& dict);

    // `id` from the last space-separated piece of `identifier`: a decimal
    // number with an optional sign within the signed 64-bit range, else 0.
    void findGroupNumber();

    std::int64_t id = 0;
    std::string identifier = "group";
    std::vector<PresetParam> params;
};

}  // namespace zov
