#pragma once

#include "platform/midi/packet.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::midi {

// `numPackets` packets in one block, the first right after the count. The
// record declares one full packet; a list of shorter or more packets lives in
// a block of its own size (see MIDIPacket for how packets follow each other).
#pragma pack(push, 4)
struct MIDIPacketList {
    std::uint32_t numPackets = 0;
    MIDIPacket packet[1];
};
#pragma pack(pop)

static_assert(offsetof(MIDIPacketList, numPackets) == 0);
static_assert(offsetof(MIDIPacketList, packet) == 4);
static_assert(sizeof(MIDIPacketList) == 4 + sizeof(MIDIPacket));
static_assert(alignof(MIDIPacketList) == 4);
static_assert(std::has_unique_object_representations_v<MIDIPacketList>, "no byte is padding");

}  // namespace platform::midi
