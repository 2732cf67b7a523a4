/*
 * Converts one parameter to and from its plist dictionary. Reading works in two stages, first
 * checking the entries into local copies and then storing them together, and ends by passing the
 * result to ZovPreset, so a param is announced only once it is complete.
 */
#include "presets/preset_param.h"

#include "platform/plist/value.h"
#include "presets/preset_group.h"
#include "presets/preset_value_reading.h"
#include "presets/zov_preset.h"

namespace zov {

using platform::plist::Dictionary;
using platform::plist::Value;

PresetParam::PresetParam(std::uint64_t address, std::string identifier, float value)
    : address(address), identifier(std::move(identifier)), value(value) {}

Dictionary PresetParam::toDictionary() const {
    Dictionary dict;
    // Kept unsigned so that an address above the signed 64-bit maximum is not turned negative.
    dict.set("address", Value::unsignedInteger(address));
    dict.set("identifier", identifier);
    // The double holds the float exactly, so the file gives it back bit for bit.
    dict.set("value", Value::real(static_cast<double>(value)));
    return dict;
}

bool PresetParam::fromDictionary(const Dictionary& dict) {
    // The copies start from the current members, so a key that is absent leaves its member as it
    // was, and an early return below discards what was read so far.
    std::string newIdentifier = identifier;
    std::uint64_t newAddress = address;
    float newValue = value;
    for (const auto& [key, entry] : dict) {
        if (key == "identifier") {
            const std::string* text = entry.asString();
            if (text == nullptr) {
                return false;
            }
            newIdentifier = *text;
        } else if (key == "address") {
            const auto number = presetAddress(entry);
            if (!number) {
                return false;
            }
            newAddress = *number;
        } else if (key == "value") {
            const auto number = presetFloat(entry);
            if (!number) {
                return false;
            }
            newValue = *number;
        }
    }
    identifier = std::move(newIdentifier);
    address = newAddress;
    value = newValue;
    // Comes after the members are set, as it passes them on. Without a group the number is 0, the
    // same as for a group whose identifier ends in no number.
    ZovPreset::foundParameter(group != nullptr ? group->id : 0, identifier, address, value);
    return true;
}

}  // namespace zov
