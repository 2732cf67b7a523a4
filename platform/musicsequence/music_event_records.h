#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::musicsequence {

// What a music track holds: each event has a time stamp in beats, a type and
// a record of that type. The MIDI records (notes, channel messages, raw
// data, meta events, user data, tempo) are declared in platform/midi/; the
// records below belong to instruments and audio units and never reach a
// MIDI file.
using MusicEventType = std::uint32_t;

inline constexpr MusicEventType kMusicEventType_NULL = 0;
inline constexpr MusicEventType kMusicEventType_ExtendedNote = 1;   // ExtendedNoteOnEvent
inline constexpr MusicEventType kMusicEventType_ExtendedTempo = 3;  // ExtendedTempoEvent
inline constexpr MusicEventType kMusicEventType_User = 4;           // MusicEventUserData
inline constexpr MusicEventType kMusicEventType_Meta = 5;           // MIDIMetaEvent
inline constexpr MusicEventType kMusicEventType_MIDINoteMessage = 6;
inline constexpr MusicEventType kMusicEventType_MIDIChannelMessage = 7;
inline constexpr MusicEventType kMusicEventType_MIDIRawData = 8;
inline constexpr MusicEventType kMusicEventType_Parameter = 9;  // ParameterEvent
inline constexpr MusicEventType kMusicEventType_AUPreset = 10;  // AUPresetEvent

// One control of a note for an instrument: a parameter id and its value.
struct NoteParamsControlValue {
    std::uint32_t mID = 0;
    float mValue = 0.0f;
};

// Pitch, velocity and at most one control: `argCount` is 2 without the
// control, 3 with it.
struct MusicDeviceNoteParams {
    std::uint32_t argCount = 2;
    float mPitch = 0.0f;
    float mVelocity = 0.0f;
    NoteParamsControlValue mControls[1] = {};
};

// A note for an instrument of the audio unit `instrumentID`, in group
// `groupID`, lasting `duration` beats.
struct ExtendedNoteOnEvent {
    std::uint32_t instrumentID = 0;
    std::uint32_t groupID = 0;
    float duration = 0.0f;
    MusicDeviceNoteParams extendedParams;
};

static_assert(offsetof(ExtendedNoteOnEvent, duration) == 8);
static_assert(offsetof(ExtendedNoteOnEvent, extendedParams) == 12);
static_assert(sizeof(ExtendedNoteOnEvent) == 32);

// A change of an audio unit's parameter.
struct ParameterEvent {
    std::uint32_t parameterID = 0;
    std::uint32_t scope = 0;
    std::uint32_t element = 0;
    float value = 0.0f;
};

static_assert(sizeof(ParameterEvent) == 16);

// A preset for an audio unit. The track keeps the `preset` pointer as it
// stands; the caller keeps what it points to alive.
struct AUPresetEvent {
    std::uint32_t scope = 0;
    std::uint32_t element = 0;
    const void* preset = nullptr;
};

static_assert(offsetof(AUPresetEvent, preset) == 8);
static_assert(sizeof(AUPresetEvent) == 16);

}  // namespace platform::musicsequence
