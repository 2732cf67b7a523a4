#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::midi {

// An application's own event in a music track: `length` bytes that mean
// nothing to MIDI and are never written to a MIDI file. Laid out like
// MIDIRawData: the bytes continue past the record from `data` on.
struct MusicEventUserData {
    std::uint32_t length;  // in the machine's byte order
    std::uint8_t data[1];
    // The bytes that round the record up to four, named so that
    // MusicEventUserData{} is zero in every byte (see MIDIMetaEvent); in a
    // longer block, bytes 1 to 3.
    std::uint8_t padding[3];
};

static_assert(offsetof(MusicEventUserData, length) == 0);
static_assert(offsetof(MusicEventUserData, data) == 4);
static_assert(sizeof(MusicEventUserData) == 8);
static_assert(std::has_unique_object_representations_v<MusicEventUserData>, "no byte is padding");

}  // namespace platform::midi
