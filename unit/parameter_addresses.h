#pragma once

#include "platform/audiounit/au_parameter_types.h"

namespace zov {

// The addresses of the audio unit's parameters. 0 to 2 are global settings,
// 3 to 18 the chorus and gain settings (normalised 0..1), and
// kControllerAddressOffset + n holds the MIDI controller number assigned to
// parameter n (n = 3 to 18). The kernel keeps its values in arrays indexed
// by the same numbers.
enum ParameterAddress : platform::audiounit::AUParameterAddress {
    kDisplayContrast = 0,
    kBypass = 1,
    kFinalLimiter = 2,
    kChorusDelay = 3,
    kChorusDepth = 4,
    kChorusRate = 5,
    kChorusStereo = 6,
    kChorusVoices = 7,
    kChorusPhase = 8,
    kChorusFrequency = 9,
    kChorusFrequency2 = 10,
    kChorusQ = 11,
    kChorusOverlap = 12,
    kChorusRetrigger = 13,
    kChorusDry = 14,
    kChorusWet = 15,
    kActive = 16,
    kGainIn = 17,
    kGainOut = 18,
};

// Value slots per kind: addresses 0 to 18, and 10000 to 10018.
inline constexpr int kParameterCount = 19;
// The first parameter that the kernel forwards to the chorus, as chorus
// parameter index 0.
inline constexpr platform::audiounit::AUParameterAddress kFirstChorusParameter = kChorusDelay;
inline constexpr platform::audiounit::AUParameterAddress kControllerAddressOffset = 10000;

}  // namespace zov
