#pragma once

#include <cstddef>
#include <cstdint>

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
};

static_assert(offsetof(MIDIMetaEvent, dataLength) == 4);
static_assert(offsetof(MIDIMetaEvent, data) == 8);
static_assert(sizeof(MIDIMetaEvent) == 12);

}  // namespace platform::midi
