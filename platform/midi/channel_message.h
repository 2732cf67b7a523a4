#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::midi {

// One short MIDI message other than a whole note: a channel message (status
// 0x80 to 0xEF, channel in the low four bits) or a system common or real-time
// message (0xF1 to 0xFF). Data bytes the status does not use are 0.
struct MIDIChannelMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t reserved = 0;
};

static_assert(offsetof(MIDIChannelMessage, status) == 0);
static_assert(offsetof(MIDIChannelMessage, data1) == 1);
static_assert(offsetof(MIDIChannelMessage, data2) == 2);
static_assert(offsetof(MIDIChannelMessage, reserved) == 3);
static_assert(sizeof(MIDIChannelMessage) == 4);

}  // namespace platform::midi
