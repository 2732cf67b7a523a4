#pragma once

#include <cstddef>
#include <cstdint>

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
};
#pragma pack(pop)

static_assert(offsetof(MIDIPacket, timeStamp) == 0);
static_assert(offsetof(MIDIPacket, length) == 8);
static_assert(offsetof(MIDIPacket, data) == 10);
static_assert(sizeof(MIDIPacket) == 268);
static_assert(alignof(MIDIPacket) == 4);

}  // namespace platform::midi
