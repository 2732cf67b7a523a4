#pragma once

#include "platform/audiounit/status.h"

#include <cstdint>

namespace platform::audiounit {

class AUAudioUnit;

// The low-level handle of an instantiated unit, for the C-style calls below.
// Non-owning: valid while the unit lives.
using AudioUnit = AUAudioUnit*;

using AudioUnitParameterID = std::uint32_t;
using AudioUnitParameterValue = float;
using AudioUnitScope = std::uint32_t;
using AudioUnitElement = std::uint32_t;

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

// Sets one parameter of a unit by identifier, scope and element. Returns
// kAudio_ParamError for a null handle, else the unit's status (see
// AUAudioUnit::setParameterValue). Host threads only.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               std::uint32_t bufferOffsetInFrames);

// Reads one parameter; `outValue` is left alone on failure.
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue);

}  // namespace platform::audiounit
