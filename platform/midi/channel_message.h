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

// The number of data bytes after a status byte in a MIDI message: 2, 1 or 0.
// 0xF0 and 0xF7 (system exclusive) count none here.
constexpr int dataByteCount(std::uint8_t status) noexcept {
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 2;
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        break;
    }
    switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
        return 1;
    case 0xF2:  // song position pointer
        return 2;
    default:
        return 0;
    }
}

}  // namespace platform::midi
