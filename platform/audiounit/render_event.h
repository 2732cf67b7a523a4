#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::audiounit {

// The records of a render event list: what a host hands to a render block
// for one render cycle, linked through `next`. Every record begins with the
// same header, so `next`, `eventSampleTime` and `eventType` sit at the same
// offsets whatever the record holds. A MIDI message longer than the three
// bytes of the MIDI view continues, without a gap, from `data[0]` on: within
// the record up to its 296th byte and behind the record beyond that.

using AUEventSampleTime = std::int64_t;

// "Now": the consumer acts on the event as soon as it sees it. Render code
// adds an event's offset within the cycle to it. The bit pattern is
// 0xFFFFFFFF00000000.
inline constexpr AUEventSampleTime AUEventSampleTimeImmediate = -4294967296LL;

// The kind of a record. Any other byte value may stand in a host's list and
// is left alone by every reader.
enum AURenderEventType : std::uint8_t {
    AURenderEventParameter = 1,
    AURenderEventParameterRamp = 2,
    AURenderEventMIDI = 8,
    AURenderEventMIDISysEx = 9,
};

union AURenderEvent;

struct AURenderEventHeader {
    AURenderEvent* next;                // the following record, or null at the end
    AUEventSampleTime eventSampleTime;  // in samples, on the host's time line
    AURenderEventType eventType;
    std::uint8_t reserved;
};

// A parameter change (type 1) or a ramp towards `value` over
// `rampDurationSampleFrames` samples (type 2).
struct AUParameterEvent {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    std::uint8_t reserved[3];
    std::uint32_t rampDurationSampleFrames;
    std::uint64_t parameterAddress;
    float value;
};

// A MIDI message (type 8) or system-exclusive message (type 9).
struct AUMIDIEvent {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    std::uint8_t reserved;
    std::uint16_t length;   // message bytes, counted from data[0]
    std::uint8_t cable;     // virtual cable
    std::uint8_t data[3];   // status, data 1, data 2; longer messages run on
};

union AURenderEvent {
    AURenderEventHeader head;
    AUParameterEvent parameter;
    AUMIDIEvent MIDI;
    std::uint8_t bytes[296];  // the size a record has on the platform
};

static_assert(sizeof(AUMIDIEvent) == 24);
static_assert(offsetof(AUMIDIEvent, eventSampleTime) == 8);
static_assert(offsetof(AUMIDIEvent, eventType) == 16);
static_assert(offsetof(AUMIDIEvent, reserved) == 17);
static_assert(offsetof(AUMIDIEvent, length) == 18);
static_assert(offsetof(AUMIDIEvent, cable) == 20);
static_assert(offsetof(AUMIDIEvent, data) == 21);
static_assert(offsetof(AUParameterEvent, rampDurationSampleFrames) == 20);
static_assert(offsetof(AUParameterEvent, parameterAddress) == 24);
static_assert(offsetof(AUParameterEvent, value) == 32);
static_assert(sizeof(AURenderEvent) == 296);
static_assert(alignof(AURenderEvent) == 8);

// Where the message bytes of a MIDI record start.
inline constexpr std::size_t kMIDIDataOffset = offsetof(AUMIDIEvent, data);

// Message bytes that fit inside one record, from data[0] to its end.
inline constexpr std::size_t kMIDIBytesInRecord = sizeof(AURenderEvent) - kMIDIDataOffset;

// The MIDI view of any record, read as bytes: readers of a list look at the
// status byte before they know that the record is a MIDI one.
inline AUMIDIEvent midiView(const AURenderEvent& event) noexcept {
    AUMIDIEvent view;
    std::memcpy(&view, &event, sizeof view);
    return view;
}

// The message bytes of a MIDI record, in place in the host's list:
// `length` of them are readable from here.
inline const std::uint8_t* midiBytes(const AURenderEvent& event) noexcept {
    return reinterpret_cast<const std::uint8_t*>(&event) + kMIDIDataOffset;
}
inline const std::uint8_t* midiBytes(const AUMIDIEvent& event) noexcept {
    return reinterpret_cast<const std::uint8_t*>(&event) + kMIDIDataOffset;
}

}  // namespace platform::audiounit
