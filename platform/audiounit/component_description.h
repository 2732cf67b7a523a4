#pragma once

#include <cstdint>
#include <string>

namespace platform::audiounit {

// A four-character code as a number: the first character in the most
// significant byte, so fourCharCode("aufx") == 0x61756678.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// What identifies an audio component: type, subtype and manufacturer codes,
// and flags compared under a mask when the registry is searched.
struct AudioComponentDescription {
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;

    friend bool operator==(const AudioComponentDescription&, const AudioComponentDescription&) = default;
};

// The type name and the five fields in decimal, as the platform writes a
// description: "AudioComponentDescription(componentType: 1635085670,
// componentSubType: 1886810737, componentManufacturer: 1263948365,
// componentFlags: 2, componentFlagsMask: 0)".
std::string description(const AudioComponentDescription& desc);

// True when `component` answers a search for `key`: type, subtype and
// manufacturer match where the key gives them (0 matches anything), and the
// flags agree on the bits of the key's mask.
bool matches(const AudioComponentDescription& key, const AudioComponentDescription& component);

// Component types and subtypes the system knows.
inline constexpr std::uint32_t kAudioUnitType_Effect = fourCharCode("aufx");
inline constexpr std::uint32_t kAudioUnitType_MusicEffect = fourCharCode("aumf");
inline constexpr std::uint32_t kAudioUnitSubType_PeakLimiter = fourCharCode("lmtr");
// The manufacturer code of the components that come with the system.
inline constexpr std::uint32_t kAudioUnitManufacturer_System = fourCharCode("appl");

// Instantiation options: how a component is to be loaded. The stand-in loads
// every component in process and only passes the options on.
using AudioComponentInstantiationOptions = std::uint32_t;
inline constexpr AudioComponentInstantiationOptions kAudioComponentInstantiation_LoadOutOfProcess = 1;
inline constexpr AudioComponentInstantiationOptions kAudioComponentInstantiation_LoadInProcess = 2;

}  // namespace platform::audiounit
