#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::midi {

// An application's own event in a music track: `length` bytes that mean
// nothing to MIDI and are never written to a MIDI file. Laid out like
// MIDIRawData: the bytes continue past the record from `data` on.
struct MusicEventUserData {
    std::uint32_t length;  // in the machine's byte order
    std::uint8_t data[1];
};

static_assert(offsetof(MusicEventUserData, length) == 0);
static_assert(offsetof(MusicEventUserData, data) == 4);
static_assert(sizeof(MusicEventUserData) == 8);

}  // namespace platform::midi
