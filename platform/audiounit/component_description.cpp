/*
 * Writes component descriptions as text and decides whether a component answers a search key.
 */
#include "platform/audiounit/component_description.h"

namespace platform::audiounit {

std::string description(const AudioComponentDescription& desc) {
    return "AudioComponentDescription(componentType: " + std::to_string(desc.componentType) +
           ", componentSubType: " + std::to_string(desc.componentSubType) +
           ", componentManufacturer: " + std::to_string(desc.componentManufacturer) +
           ", componentFlags: " + std::to_string(desc.componentFlags) +
           ", componentFlagsMask: " + std::to_string(desc.componentFlagsMask) + ")";
}

bool matches(const AudioComponentDescription& key, const AudioComponentDescription& component) {
    // A zero in the key is a wildcard, but a zero in the component is not: it matches only a key
    // of zero.
    const auto field = [](std::uint32_t wanted, std::uint32_t actual) { return wanted == 0 || wanted == actual; };
    // Only the key's mask counts. With flags and mask both 2, a component with flags 3 matches,
    // since 3 & 2 is 2; a mask of 0 ignores flags.
    return field(key.componentType, component.componentType) &&
           field(key.componentSubType, component.componentSubType) &&
           field(key.componentManufacturer, component.componentManufacturer) &&
           (component.componentFlags & key.componentFlagsMask) == (key.componentFlags & key.componentFlagsMask);
}

}  // namespace platform::audiounit
