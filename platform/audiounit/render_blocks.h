#pragma once

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/audio_time_stamp.h"
#include "platform/audiounit/render_event.h"
#include "platform/audiounit/status.h"

#include <cstdint>
#include <functional>

namespace platform::audiounit {

// The head of a cycle's real-time event list (render_event.h).
union AURenderEvent;

using AUAudioFrameCount = std::uint32_t;
// A sample time in frames, in the host's timeline.
using AUEventSampleTime = std::int64_t;

// Flags passed in and out of a render call; renderers pass them on.
using AudioUnitRenderActionFlags = std::uint32_t;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRenderError = 1u << 8;

// Blocks are std::function values; an empty function is an absent block.
// Calling one never allocates, copying one may: the render thread calls the
// blocks it captured before rendering started and copies none.

// Fills `inputData` with `frameCount` frames of input bus `inputBusNumber`.
// The list's buffers may have null mData: the block then points them at
// memory of its own, valid until the cycle ends.
using AURenderPullInputBlock = std::function<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
    AUAudioFrameCount frameCount, std::int64_t inputBusNumber, AudioBufferList* inputData)>;

// One render cycle of a unit: renders `frameCount` frames of output bus
// `outputBusNumber` into `outputData`, applying the events of the list that
// starts at `realtimeEventListHead` (may be null) and pulling input through
// `pullInputBlock` (may be null). Runs on the host's real-time thread.
using AUInternalRenderBlock = std::function<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
    AUAudioFrameCount frameCount, std::int64_t outputBusNumber, AudioBufferList* outputData,
    const AURenderEvent* realtimeEventListHead, const AURenderPullInputBlock* pullInputBlock)>;

// The host's MIDI output: one MIDI message of `length` bytes on `cable`.
using AUMIDIOutputEventBlock = std::function<OSStatus(
    AUEventSampleTime eventSampleTime, std::uint8_t cable, std::int64_t length, const std::uint8_t* midiBytes)>;

// Schedules one MIDI message into a unit at a sample time.
using AUScheduleMIDIEventBlock = std::function<void(
    AUEventSampleTime eventSampleTime, std::uint8_t cable, std::int64_t length, const std::uint8_t* midiBytes)>;

// The host's musical context; any pointer may be null. Returns false when the
// host cannot tell.
using AUHostMusicalContextBlock = std::function<bool(
    double* currentTempo, double* timeSignatureNumerator, std::int64_t* timeSignatureDenominator,
    double* currentBeatPosition, std::int64_t* sampleOffsetToNextBeat, double* currentMeasureDownbeatPosition)>;

using AUHostTransportStateFlags = std::uint32_t;
inline constexpr AUHostTransportStateFlags AUHostTransportStateChanged = 1u << 0;
inline constexpr AUHostTransportStateFlags AUHostTransportStateMoving = 1u << 1;
inline constexpr AUHostTransportStateFlags AUHostTransportStateRecording = 1u << 2;
inline constexpr AUHostTransportStateFlags AUHostTransportStateCycling = 1u << 3;

// The host's transport state; any pointer may be null. Returns false when the
// host cannot tell.
using AUHostTransportStateBlock = std::function<bool(
    AUHostTransportStateFlags* transportStateFlags, double* currentSamplePosition,
    double* cycleStartBeatPosition, double* cycleEndBeatPosition)>;

}  // namespace platform::audiounit
