#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::midi {

// A meta event as the music-sequence interface takes and gives it. The record
// declares one data byte; a meta event of n data bytes lives in a block that
// continues past the record, with `dataLength` bytes from `data` on.
struct MIDIMetaEvent {
    std::uint8_t metaEventType;
    std::uint8_t unused1;
    std::uint8_t unused2;
    std::uint8_t unused3;
    std::uint32_t dataLength;  // in the machine's byte order
    std::uint8_t data[1];
    // The three bytes that round the record up to four, named so that a
    // record made without values (MIDIMetaEvent{}) is zero in every byte
    // whichever compiler builds it: unnamed padding may keep what the memory
    // held. In a block of more data bytes they are data bytes 1 to 3.
    std::uint8_t padding[3];
};

static_assert(offsetof(MIDIMetaEvent, dataLength) == 4);
static_assert(offsetof(MIDIMetaEvent, data) == 8);
static_assert(sizeof(MIDIMetaEvent) == 12);
static_assert(std::has_unique_object_representations_v<MIDIMetaEvent>, "no byte is padding");

}  // namespace platform::midi
