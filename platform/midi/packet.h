#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::midi {

// Host time in nanoseconds; 0 means "now".
using MIDITimeStamp = std::uint64_t;

// Up to 256 bytes of MIDI messages that share one time stamp. Packed to four
// bytes, so that packets can follow one another in a packet list at four-byte
// steps: the next packet begins at `data + length`, rounded up to a multiple
// of four.
#pragma pack(push, 4)
struct MIDIPacket {
    MIDITimeStamp timeStamp = 0;
    std::uint16_t length = 0;  // valid bytes in `data`
    std::uint8_t data[256] = {};
    // The two bytes that round the record up to four, named so that a record
    // made without values (MIDIPacket{}) is zero in every byte whichever
    // compiler builds it: unnamed padding may keep what the memory held.
    std::uint8_t padding[2] = {};
};
#pragma pack(pop)

static_assert(offsetof(MIDIPacket, timeStamp) == 0);
static_assert(offsetof(MIDIPacket, length) == 8);
static_assert(offsetof(MIDIPacket, data) == 10);
static_assert(sizeof(MIDIPacket) == 268);
static_assert(alignof(MIDIPacket) == 4);
static_assert(std::has_unique_object_representations_v<MIDIPacket>, "no byte is padding");

}  // namespace platform::midi
