#pragma once

#include <cstdint>

namespace platform::audiounit {

// A status code of the audio-unit interfaces: 0 is success, anything else a
// failure. Render blocks return one; the object interfaces throw it inside an
// OSStatusError.
using OSStatus = std::int32_t;
using AUAudioUnitStatus = OSStatus;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_ParamError = -50;
// No registered component matches a description.
inline constexpr OSStatus invalidComponentID = -3000;

inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
// An output that is not connected: a disabled output bus, or input that must
// be pulled without a pull-input block.
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
// A render cycle asked for more frames than the unit allows.
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
// Rendering before render resources are allocated.
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
// A property value the unit cannot take, such as a frame limit no buffer
// can hold.
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
// A change that render resources, once allocated, do not allow.
inline constexpr OSStatus kAudioUnitErr_Initialized = -10849;
inline constexpr OSStatus kAudioUnitErr_InvalidParameterValue = -66743;
inline constexpr OSStatus kAudioUnitErr_InvalidFilePath = -66742;

// The error domain of every OSStatusError.
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

}  // namespace platform::audiounit
